// The names already in the folders that extract writes into, each folder listed once: a new
// file's spelling is then decided without reading its folder again, which keeps writing many
// files into one folder linear.
#pragma once

#include <string>
#include <unordered_map>

class FolderIndex {
public:
    // The path to write folder\name at: folder joined with the spelling of a file already there
    // whose name equals name regardless of ASCII case (Windows writes over that file), or with
    // name as given, which is then remembered as being there. The folder is listed the first
    // time it is asked for; it must exist by then.
    std::u16string PathFor(const std::u16string& folder, const std::u16string& name);

private:
    // Per folder (its path with ASCII letters upper-cased): the folded names and their spellings.
    using Names = std::unordered_map<std::u16string, std::u16string>;
    Names& Listed(const std::u16string& folder);

    std::unordered_map<std::u16string, Names> folders_;
};
