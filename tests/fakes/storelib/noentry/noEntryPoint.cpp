// A libstorelib.so without the entry point ProcessLibCommand, for the test
// of a library that loads but cannot be bound.
extern "C" __attribute__((visibility("default"))) int storelib_without_entry_point(void) { return 0; }
