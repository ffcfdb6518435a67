/*
 * Formats room events as server-sent-event frames and hands them to open pages through their
 * outboxes, without touching a socket. One broadcast formats its frame once and every receiving
 * outbox shares it. Functions that take a Room lock it themselves, while those that take
 * RoomContents leave that to the caller; the mutex is not recursive, so the two must not be mixed
 * up. An outbox's own lock is taken inside the room's and held only for the queueing.
 */
#include "artifact_server/room.h"

#include "base/text.h"
#include "base/utf8.h"

namespace artifacts {

void Outbox::close() {
    {
        // The flag is atomic, yet it is set under the lock: a stream that has just tested its
        // condition and is about to sleep would otherwise miss the wake-up.
        std::lock_guard guard(lock);
        closed = true;
    }
    wake.notify_all();
}

std::string room_frame(std::string_view event, const base::Json& data) {
    std::string frame = "event: ";
    frame += event;
    frame += "\ndata: ";
    frame += base::to_json_text(data);
    frame += "\n\n";
    return frame;
}

void queue_room_frame(Outbox& outbox, Frame frame) {
    bool wanted = true;
    {
        std::lock_guard guard(outbox.lock);
        if (outbox.queue.size() >= outbox_frame_limit) {
            // `wanted` stays true here, so the stream is woken, writes what is still queued and
            // then ends.
            outbox.closed = true;
        } else {
            // The stream waits only on an empty queue: a frame behind others
            // is taken with them, and a wake-up would be a wasted system call.
            wanted = outbox.queue.empty();
            outbox.queue.push_back(std::move(frame));
        }
    }
    if (wanted) outbox.wake.notify_all();
}

void queue_room_frame(Outbox& outbox, std::string frame) {
    queue_room_frame(outbox, std::make_shared<const std::string>(std::move(frame)));
}

void room_broadcast(Room& room, std::string_view event, const base::Json& data, bool skip, std::uint64_t page) {
    const Frame frame = std::make_shared<const std::string>(room_frame(event, data));
    std::lock_guard guard(room.lock);
    for (auto& [number, member] : room.contents.members)
        if (!(skip && number == page)) queue_room_frame(*member.outbox, frame);
}

std::vector<Person> people_of(const RoomContents& contents) {
    std::vector<Person> people;
    for (const auto& [number, member] : contents.members) {
        // Somebody with three pages open is one person. Pages come in number order, so the oldest
        // decides the place and the host flag, and a later page only supplies a missing name.
        auto it = std::ranges::find(people, member.who, &Person::id);
        if (it == people.end()) {
            people.push_back(Person{member.who, member.name, member.host});
        } else if (it->name.empty()) {
            it->name = member.name;
        }
    }
    return people;
}

base::Json person_json(const Person& person) {
    base::Json object = base::Json::object();
    object["id"] = person.id;
    object["name"] = person.name;
    object["host"] = person.host;
    return object;
}

base::Json people_json(const std::vector<Person>& people) {
    base::Json list = base::Json::array();
    for (const Person& person : people) list.push_back(person_json(person));
    return list;
}

void send_people(RoomContents& contents) {
    const Frame frame = std::make_shared<const std::string>(room_frame("people", people_json(people_of(contents))));
    for (auto& [number, member] : contents.members) queue_room_frame(*member.outbox, frame);
}

bool close_guest_pages(Room& room) {
    std::lock_guard guard(room.lock);
    bool any = false;
    for (auto it = room.contents.members.begin(); it != room.contents.members.end();) {
        if (it->second.guest) {
            // The stream holds its own share of the outbox, so it can still empty it after the
            // member is erased.
            it->second.outbox->close();
            it = room.contents.members.erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    if (any) send_people(room.contents);
    return any;
}

void close_every_page(Room& room) {
    std::lock_guard guard(room.lock);
    for (auto& [number, member] : room.contents.members) member.outbox->close();
    room.contents.members.clear();
}

std::string clean_person_name(std::string_view text) {
    std::string kept;
    for (std::size_t i = 0; i < text.size();) {
        const base::Utf8Char c = base::decode_utf8(text, i);
        const char32_t cp = c.code_point;
        // Drops the C0 controls, DEL and the C1 controls, line breaks among them.
        const bool control = cp <= 0x1f || (cp >= 0x7f && cp <= 0x9f);
        if (!control) kept.append(text.substr(i, c.length));
        // A length of zero would keep the loop at the same byte forever.
        i += c.length ? c.length : 1;
    }
    return std::string(base::first_chars(base::trim_unicode_space(kept), 40));
}

bool is_person_id(std::string_view who) {
    if (who.empty() || who.size() > 40) return false;
    for (char c : who) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace artifacts
