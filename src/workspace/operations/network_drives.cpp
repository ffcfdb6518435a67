#include "workspace/operations/network_drives.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "store/settings.h"

namespace workspace {

base::Json network_drives_json(const std::vector<NetworkDrive>& drives) {
    base::Json list = base::Json::array();
    for (const auto& drive : drives) {
        base::Json entry = base::Json::object();
        entry["local"] = drive.local;
        entry["resolved"] = drive.resolved;
        entry["host"] = drive.host;
        entry["remote"] = drive.remote;
        entry["port"] = drive.port ? base::Json(*drive.port) : base::Json(nullptr);
        list.push_back(std::move(entry));
    }
    return list;
}

base::Result<void> save_network_drives(const store::StoreHandle& store, const std::vector<NetworkDrive>& drives) {
    return store::set_setting(store, network_drives_key, network_drives_json(drives));
}

void apply_picked_folder(NetworkDrivesForm& form, const PickedFolder& pick) {
    form.folder_field.model().set_text(base::lossy_utf8(pick.path));
    if (!pick.share) return;
    form.share_path = pick.share->rest;
    if (base::is_blank(form.server_field.text())) form.server_field.model().set_text(pick.share->server);
}

void apply_save_result(NetworkDrivesForm& form, DriveSaveResult result,
                       const std::function<base::Result<void>(const std::vector<NetworkDrive>&)>& write) {
    if (!result) {
        form.status = {DriveStatus::Kind::Error, result.error().with_causes()};
        return;
    }
    NetworkDrive drive = std::move(result->drive);
    drive.resolved = std::move(result->resolved);
    const std::string note = result->git.value_or("no Git on the server: Git features will not work there");
    std::string replaced = form.editing.value_or(drive.local);
    form.editing.reset();
    std::erase_if(form.drives, [&](const NetworkDrive& d) { return d.local == drive.local || d.local == replaced; });
    form.drives.push_back(drive);
    if (auto saved = write(form.drives); !saved) {
        form.status = {DriveStatus::Kind::Error, saved.error().with_causes()};
        return;
    }
    const std::string server = drive.port ? fmt::format("{}:{}", drive.host, *drive.port) : drive.host;
    form.status = {DriveStatus::Kind::Saved,
                   fmt::format("Saved. Git, terminals and runs in {} now work on {} ({}).", drive.local, server, note)};
}

}  // namespace workspace
