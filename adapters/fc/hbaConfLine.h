#pragma once
// One line of the HBA library list: a library name, a TAB or blanks, and the
// absolute path of the vendor's library.

#include <string>

enum class hbaConfLineKind {
    Library,       // name and path are set
    Comment,       // starts with '#'
    Empty,         // starts with the line feed (or holds nothing)
    NoSeparator,   // neither TAB nor blank
    EmptyName,
    EmptyPath,
    NameTooLong,   // 64 characters or more
    PathTooLong,   // 256 characters or more, after cleaning
    NotAbsolute,   // the path does not start with '/'
};

// line: the text as read, at most up to and including its line feed. The
// separator is the first TAB, or the first blank when there is none; the
// path starts after any further TABs and blanks and ends at the first
// character other than [-./0-9A-Za-z_] (so a CR or trailing blank goes).
hbaConfLineKind hbaParseConfLine(const std::string& line, std::string& name, std::string& path);
