#pragma once

// A path kept as its text alone, for records held by the hundred thousand. A std::filesystem::path
// also keeps a list of its parts, about 50 bytes each and their own texts when long: a path of seven
// parts costs some 400 bytes beside its text. PathText makes a std::filesystem::path when one is
// asked for, so it reads like one where a path is taken (`const std::filesystem::path&` parameters,
// `/`, the name's parts), while each conversion builds the parts again: keep it for stored values,
// not for loops over one path.

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>

namespace ulv {

class PathText
{
public:
    PathText() = default;
    PathText(const std::filesystem::path& path) : m_text(path.native()) {}
    PathText(const char* text) : m_text(text) {}
    PathText(std::string text) : m_text(std::move(text)) {}

    std::filesystem::path path() const { return std::filesystem::path(m_text); }
    operator std::filesystem::path() const { return path(); }

    const std::string& native() const { return m_text; }
    const std::string& string() const { return m_text; }
    const char* c_str() const { return m_text.c_str(); }
    bool empty() const { return m_text.empty(); }

    std::filesystem::path filename() const { return path().filename(); }
    std::filesystem::path parent_path() const { return path().parent_path(); }
    std::filesystem::path stem() const { return path().stem(); }
    std::filesystem::path extension() const { return path().extension(); }

    // Equal as paths, part by part, as two std::filesystem::path values compare ("a//b" is "a/b").
    friend bool operator==(const PathText& left, const PathText& right)
    {
        return left.m_text == right.m_text || left.path() == right.path();
    }
    friend bool operator==(const PathText& text, const std::filesystem::path& path)
    {
        return text.path() == path;
    }

    friend std::filesystem::path operator/(const PathText& folder, const std::filesystem::path& part)
    {
        return folder.path() / part;
    }

    // As a std::filesystem::path prints: quoted.
    friend std::ostream& operator<<(std::ostream& out, const PathText& text) { return out << text.path(); }

private:
    std::string m_text;
};

} // namespace ulv
