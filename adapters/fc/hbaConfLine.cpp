/*
 * Sorts one line of a library list into a kind and cuts the library name and path out of a usable
 * one. The checks run in order and the first that fails decides the kind. The caller's name and
 * path are written only once all have passed.
 */
#include "adapters/fc/hbaConfLine.h"

namespace {

const std::string::size_type NAME_FIELD = 64;
const std::string::size_type PATH_FIELD = 256;

bool pathCharacter(char c) {
    return c == '-' || c == '.' || c == '/' || c == '_' || (c >= '0' && c <= '9') ||
           (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

hbaConfLineKind hbaParseConfLine(const std::string& line, std::string& name, std::string& path) {
    if (line.empty() || line[0] == '\n')
        return hbaConfLineKind::Empty;
    if (line[0] == '#')
        return hbaConfLineKind::Comment;
    std::string text = line.substr(0, line.find('\n'));
    // A TAB wins even when a blank comes first: "my lib", TAB, "/a.so" gives the name "my lib".
    std::string::size_type separator = text.find('\t');
    if (separator == std::string::npos)
        separator = text.find(' ');
    if (separator == std::string::npos)
        return hbaConfLineKind::NoSeparator;
    std::string libraryName = text.substr(0, separator);
    if (libraryName.empty())
        return hbaConfLineKind::EmptyName;
    if (libraryName.size() >= NAME_FIELD)
        return hbaConfLineKind::NameTooLong;
    // With nothing but TABs and blanks left, start is npos, the loop does not run and the line is
    // an EmptyPath.
    std::string::size_type start = text.find_first_not_of("\t ", separator);
    std::string::size_type end = start;
    while (end < text.size() && pathCharacter(text[end]))
        ++end;
    if (start == std::string::npos || end == start)
        return hbaConfLineKind::EmptyPath;
    std::string libraryPath = text.substr(start, end - start);
    if (libraryPath.size() >= PATH_FIELD)
        return hbaConfLineKind::PathTooLong;
    if (libraryPath[0] != '/')
        return hbaConfLineKind::NotAbsolute;
    name = libraryName;
    path = libraryPath;
    return hbaConfLineKind::Library;
}
