#pragma once
// Control calls of the storage-library stand-in (libstorelib.so), for tests
// and tools in the same process as the system. The stand-in is found the
// way the system finds it, by its bare name on the loader's search path;
// slControl opens it once more (the same instance) and binds these calls.
//
//   storelib_standin_load(text)   scenario from JSON text (starting with '{')
//                                 or a file path; resets registration, log and
//                                 counts; 0 on success, -1 with a line on stderr
//   storelib_standin_commands()   commands received since the last load/clear
//   storelib_standin_command(i, frame, data, max, &len)
//                                 frame (40 bytes) of command i, the first
//                                 bytes of its data buffer as it came in
//                                 (the registration input for 0/1) and its
//                                 status; -1 when i is out of range (commands
//                                 are kept from the first load or clear on)
//   storelib_standin_clear()      forgets the commands received
//   storelib_standin_raise(json)  delivers one event now (registration needed)
//   storelib_standin_delivered()  events delivered and returned from
//   storelib_standin_registered() 1 while an event registration is in force

#include <cstdint>
#include <dlfcn.h>

extern "C" {
typedef int (*storelib_standin_load_fn)(const char*);
typedef unsigned (*storelib_standin_commands_fn)(void);
typedef int64_t (*storelib_standin_command_fn)(unsigned, unsigned char*, unsigned char*, unsigned, unsigned*);
typedef void (*storelib_standin_clear_fn)(void);
typedef int (*storelib_standin_raise_fn)(const char*);
typedef unsigned (*storelib_standin_delivered_fn)(void);
typedef int (*storelib_standin_registered_fn)(void);
}

struct slControl {
    storelib_standin_load_fn load = nullptr;
    storelib_standin_commands_fn commands = nullptr;
    storelib_standin_command_fn command = nullptr;
    storelib_standin_clear_fn clear = nullptr;
    storelib_standin_raise_fn raise = nullptr;
    storelib_standin_delivered_fn delivered = nullptr;
    storelib_standin_registered_fn registered = nullptr;

    // Null when the stand-in is not on the loader's path.
    static const slControl* get() {
        static const slControl* control = bind();
        return control;
    }

private:
    static const slControl* bind() {
        void* handle = dlopen("libstorelib.so", RTLD_NOW);
        if (!handle)
            return nullptr;
        slControl* c = new slControl;
        c->load = reinterpret_cast<storelib_standin_load_fn>(dlsym(handle, "storelib_standin_load"));
        c->commands = reinterpret_cast<storelib_standin_commands_fn>(dlsym(handle, "storelib_standin_commands"));
        c->command = reinterpret_cast<storelib_standin_command_fn>(dlsym(handle, "storelib_standin_command"));
        c->clear = reinterpret_cast<storelib_standin_clear_fn>(dlsym(handle, "storelib_standin_clear"));
        c->raise = reinterpret_cast<storelib_standin_raise_fn>(dlsym(handle, "storelib_standin_raise"));
        c->delivered = reinterpret_cast<storelib_standin_delivered_fn>(dlsym(handle, "storelib_standin_delivered"));
        c->registered = reinterpret_cast<storelib_standin_registered_fn>(dlsym(handle, "storelib_standin_registered"));
        if (!c->load || !c->commands || !c->command || !c->clear || !c->raise || !c->delivered || !c->registered) {
            delete c;
            return nullptr;
        }
        return c;
    }
};
