#pragma once
// Where a desktop user keeps pictures: the folder F12 screenshots go to.
#include <optional>
#include <string>
#include <string_view>

namespace host::sdl {

// The pictures folder named in the text of a user-dirs.dirs file (XDG_PICTURES_DIR="$HOME/..."
// or an absolute path, shell-quoted), read as the desktop's own tools read it, with no shell
// run: the last such line counts, and a value of any other form is ignored.
std::optional<std::string> pictures_folder_in_user_dirs(std::string_view text, const std::string& home);

// The user's pictures folder: the one that $XDG_CONFIG_HOME/user-dirs.dirs (by default
// ~/.config/user-dirs.dirs) names, else ~/Pictures if it is a folder; "" for the working folder.
std::string pictures_folder();

}  // namespace host::sdl
