/*
 * Checks that paths on the drive, plain or behind a resource prefix, and resource paths that name
 * no file are answered with nothing.
 */
#include "runtime/own_resources.h"

#include <gtest/gtest.h>

#include "test_support/temp_dir.h"

namespace runtime {
namespace {

TEST(OwnResources, only_a_resource_is_read_and_a_file_on_the_drive_never_is) {
    qm_test::TempDir dir;
    const std::string file = dir.write("picture.svg", "<svg/>").string();
    // The file really exists, so a false answer can't be put down to a missing file.
    for (const std::string& path :
         {file, ":" + file, "qrc:" + file, std::string(":/quillmarch/no/such.json"), std::string(":/"), std::string()})
        EXPECT_FALSE(own_resource(path)) << path;
    const std::string folder = dir.path().string();
    for (const std::string& path : {folder, ":" + folder, "qrc:" + folder, std::string(":/quillmarch/no/such")})
        EXPECT_TRUE(own_resource_files(path).empty()) << path;
}

}  // namespace
}  // namespace runtime
