#pragma once

// The live room of a served artifact: its open pages, each with an outbox
// that its own stream empties, so that no broadcast ever waits for a page.
// Lock order: the room, then an outbox.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace artifacts {

enum class Access { look_only = 0, guest = 1, owner = 2 };

inline constexpr std::size_t room_page_limit = 100;
inline constexpr std::size_t outbox_frame_limit = 512;

// One formatted frame, shared by every outbox it is queued on.
using Frame = std::shared_ptr<const std::string>;

struct Outbox {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Frame> queue;
    std::atomic<bool> closed = false;

    // Marks the outbox closed and wakes its stream, which ends once the
    // queue has been written.
    void close();
};

struct RoomMember {
    std::string who;
    std::string name;
    bool host = false;
    std::shared_ptr<Outbox> outbox;
    bool guest = false;
};

struct Person {
    std::string id;
    std::string name;
    bool host = false;
    friend bool operator==(const Person&, const Person&) = default;
};

struct RoomContents {
    std::uint64_t next_page = 0;
    std::map<std::uint64_t, RoomMember> members;
};

struct Room {
    std::mutex lock;
    RoomContents contents;
};

std::string room_frame(std::string_view event, const base::Json& data);
// A full outbox drops the frame and closes: the page reconnects and joins anew.
void queue_room_frame(Outbox& outbox, Frame frame);
void queue_room_frame(Outbox& outbox, std::string frame);
void room_broadcast(Room& room, std::string_view event, const base::Json& data, bool skip = false,
                    std::uint64_t page = 0);

std::vector<Person> people_of(const RoomContents& contents);
base::Json people_json(const std::vector<Person>& people);
base::Json person_json(const Person& person);
// The caller holds the room lock.
void send_people(RoomContents& contents);
// Whether any page went.
bool close_guest_pages(Room& room);
void close_every_page(Room& room);

std::string clean_person_name(std::string_view text);
bool is_person_id(std::string_view who);

}  // namespace artifacts
