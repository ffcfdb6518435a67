#pragma once

// Where a path prompt opens.

#include <filesystem>
#include <initializer_list>
#include <optional>

#include <QDir>
#include <QString>

namespace gui {

// Never the process's working folder: the first of `places` (the current
// value's folder, the workspace, in the caller's order) that is a whole
// path, else the home folder. Nothing is looked at on disk, since a place
// may lie on a drive that does not answer.
inline QString prompt_start_folder(std::initializer_list<std::optional<std::filesystem::path>> places) {
    for (const auto& place : places)
        if (place && place->is_absolute()) return QString::fromStdString(place->string());
    return QDir::homePath();
}

}  // namespace gui
