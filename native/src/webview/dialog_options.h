#pragma once
// What a page may ask of a file dialog, checked and put in the toolkit's
// terms: filters by extension (matched in any case), a starting folder and a
// suggested name. Pure.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tembrix::webview {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // "png", "tar.gz"; "*" for every file
};

// A glob for one extension that matches it in any case: "*.[pP][nN][gG]".
// Extensions are letters, digits and "-_+." (no glob characters), at most 32
// of them; "*" matches every file.
std::expected<std::string, std::string> extension_glob(std::string_view extension);

struct StartingPlace {
  std::string folder;  // "" for the toolkit's choice
  std::string name;    // suggested file name (save dialogs), "" for none
};

// Splits a page's default path. For a save dialog a path that does not end
// in "/" names the file; for an open dialog the path is the folder to start
// in, unless `is_folder` says it is not a folder (then its parent is).
StartingPlace starting_place(const std::string& default_path, bool save, bool is_folder);

}  // namespace tembrix::webview
