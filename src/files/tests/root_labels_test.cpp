/*
 * Checks the labels made for a list of root folders: a label is the folder's last name unless one
 * is given, and repeats are numbered from 2.
 */
#include "files/root_labels.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> labels(const std::vector<files::RootInput>& roots) {
    std::vector<std::string> out;
    for (const auto& root : files::root_labels(roots)) out.push_back(root.label);
    return out;
}

TEST(RootLabels, names_repeat_with_numbers_and_given_labels_count_as_taken) {
    EXPECT_EQ(labels({{"/a/app", {}}, {"/b/app", {}}, {"/d/app", {}}}),
              (std::vector<std::string>{"app", "app 2", "app 3"}));
    // The given "app 2" is taken, so the second app folder skips to 3.
    EXPECT_EQ(labels({{"/x", "app 2"}, {"/a/app", {}}, {"/b/app", {}}}),
              (std::vector<std::string>{"app 2", "app", "app 3"}));
    // These paths end in no usable name, so the label falls back to "folder".
    EXPECT_EQ(labels({{"/", {}}, {"/", {}}, {"/a/..", {}}}),
              (std::vector<std::string>{"folder", "folder 2", "folder 3"}));
    EXPECT_EQ(labels({{"/home/me/notes", "Scratch"}}), (std::vector<std::string>{"Scratch"}));
    EXPECT_EQ(files::root_labels({{"/a/app", {}}})[0].path, std::filesystem::path("/a/app"));
}

}  // namespace
