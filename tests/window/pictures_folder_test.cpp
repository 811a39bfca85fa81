// Where F12 puts its pictures: the user-dirs file read as the desktop's own tools read it.
#include "host/sdl/pictures_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using host::sdl::pictures_folder_in_user_dirs;

TEST(PicturesFolder, UserDirsFileIsReadAsTheShellWouldReadIt) {
  struct Case {
    const char* text;
    std::optional<std::string> folder;
  };
  const Case cases[] = {
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/home/u/Pictures"},
      {"# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"", "/home/u/Bilder"},
      {"XDG_PICTURES_DIR=\"/srv/photos\"\n", "/srv/photos"},
      {"  XDG_PICTURES_DIR=\"$HOME/Fotos\"   # indented, with a comment\n", "/home/u/Fotos"},
      {"XDG_PICTURES_DIR=\"$HOME/\"\n", "/home/u/"},  // a disabled folder is the home folder
      {"XDG_PICTURES_DIR=\"$HOME/My \\\"best\\\" \\$pics\\\\\"\n", "/home/u/My \"best\" $pics\\"},
      {"XDG_PICTURES_DIR=\"$HOME/a\\nb\"\n", "/home/u/a\\nb"},  // no other escape in double quotes
      {"XDG_PICTURES_DIR=\"$HOME/first\"\nXDG_PICTURES_DIR=\"$HOME/last\"\n", "/home/u/last"},
      {"XDG_PICTURES_DIR=\"$HOME/good\"\nXDG_PICTURES_DIR=\"relative/bad\"\n", "/home/u/good"},
      {"XDG_PICTURES_DIR=\"relative\"\n", std::nullopt},     // neither $HOME/... nor absolute
      {"XDG_PICTURES_DIR=\"$HOMEWORK/x\"\n", std::nullopt},  // another variable
      {"XDG_PICTURES_DIR=$HOME/Pictures\n", std::nullopt},   // not quoted
      {"XDG_PICTURES_DIR=\"$HOME/open\n", std::nullopt},     // not closed
      {"XDG_PICTURES_DIR=\"/a\" extra\n", std::nullopt},     // more than one word
      {"# XDG_PICTURES_DIR=\"$HOME/Commented\"\n", std::nullopt},
      {"MY_XDG_PICTURES_DIR=\"/other\"\n", std::nullopt},
      {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pictures_folder_in_user_dirs(c.text, "/home/u"), c.folder) << c.text;
  }
  // Without a home folder, "$HOME/..." names nothing; an absolute folder still counts.
  EXPECT_EQ(pictures_folder_in_user_dirs("XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", ""), std::nullopt);
  EXPECT_EQ(pictures_folder_in_user_dirs("XDG_PICTURES_DIR=\"/p\"\n", ""), std::optional<std::string>("/p"));
}

}  // namespace
