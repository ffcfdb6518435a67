#pragma once

// Work that waits on a network drive (a copy of a file there, a walk of its
// folders) can be long while the drive answers each of its reads at once:
// whoever times the drive out watches its answers, not the work's length.
// The reads, listings and copies of this component tell the watch of the
// thread they run on each time the drive gave them something back.

namespace platform {

// What is told of each answer; its owner outlives every thread watching it.
class DriveAnswerWatch {
public:
    // Any thread: a read, a listing step or a copied piece came back.
    virtual void answered() = 0;

protected:
    ~DriveAnswerWatch() = default;
};

// While one lives, `drive_answered()` on this thread tells `watch`.
class WatchingDriveAnswers {
public:
    explicit WatchingDriveAnswers(DriveAnswerWatch& watch);
    ~WatchingDriveAnswers();
    WatchingDriveAnswers(const WatchingDriveAnswers&) = delete;
    WatchingDriveAnswers& operator=(const WatchingDriveAnswers&) = delete;

private:
    DriveAnswerWatch* m_outer;
};

// Any thread: a call the drive had to answer came back; nothing on a
// thread nobody watches.
void drive_answered();

}  // namespace platform
