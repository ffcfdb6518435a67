#pragma once

// Qt's player handed a file by its name: the bare playback the program's
// media player is measured against.

#include <filesystem>

#include <QMediaPlayer>
#include <QString>
#include <QUrl>

namespace bench_support {

inline void bare_play_from(QMediaPlayer& player, const std::filesystem::path& file) {
    player.setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

}  // namespace bench_support
