#pragma once

// An adb of platform tools 30 or newer, as far as pairing and mDNS go: a
// script in front of the system's adb 29 that answers "pair" and "mdns
// services" from texts recorded from the newer adb and passes every other
// command on. Checked against those recorded outputs only.
//
//   qm_test::TempDir dir;
//   auto adb = qm_test::write_newer_adb(dir);      // the code "123456" pairs
//   qm_test::set_mdns_listing(dir, "adb-HW1-x\t_adb-tls-connect._tcp.\t10.0.0.5:40001\n");

#include <filesystem>
#include <string>
#include <string_view>

#include "test_support/temp_dir.h"

namespace qm_test {

inline constexpr std::string_view paired_code = "123456";

inline void set_mdns_listing(const TempDir& dir, std::string_view services) {
    dir.write("newer-adb/mdns.txt", std::string("List of discovered mdns services\n") + std::string(services));
}

inline std::filesystem::path write_newer_adb(const TempDir& dir) {
    set_mdns_listing(dir, "");
    const std::string here = (dir.path() / "newer-adb").string();
    return dir.write("newer-adb/adb",
                     "#!/bin/sh\n"
                     "case \"$1\" in\n"
                     "pair)\n"
                     "  echo \"$1 $2 $3\" >> '" +
                         here +
                         "/pairs.txt'\n"
                         "  if [ \"$3\" = \"" +
                         std::string(paired_code) +
                         "\" ]; then\n"
                         "    echo \"Successfully paired to $2 [guid=adb-FAKE0001-Ab12Cd]\"; exit 0\n"
                         "  fi\n"
                         "  echo 'Failed: Wrong password or connection was dropped.'; exit 1;;\n"
                         "mdns)\n"
                         "  [ \"$2\" = services ] && cat '" +
                         here +
                         "/mdns.txt' && exit 0;;\n"
                         "esac\n"
                         "exec /usr/bin/adb \"$@\"\n",
                     0755);
}

}  // namespace qm_test
