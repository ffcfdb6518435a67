#include "devices/logcat_history.h"

namespace devices::logcat {
namespace {

std::string_view trim_spaces(std::string_view text) {
    auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(" \t\r\n\v\f");
    return text.substr(first, last - first + 1);
}

}  // namespace

const std::string* LogHistory::process_name(std::uint32_t pid) const {
    auto it = process_names_.find(pid);
    return it == process_names_.end() ? nullptr : &it->second;
}

void LogHistory::set_process_name(std::uint32_t pid, std::string name) {
    auto it = process_names_.find(pid);
    if (it != process_names_.end() && it->second == name) return;
    process_names_[pid] = std::move(name);
    if (unnamed_pids_.erase(pid) > 0) ++names_version_;
}

std::vector<Crash> LogHistory::ingest(const std::vector<std::string>& batch) {
    for (const std::string& raw : batch) {
        if (is_separator(raw)) continue;
        auto line = std::make_shared<const LogLine>(parse_line(raw));
        if (auto named = process_from_message(line->message)) set_process_name(named->first, std::move(named->second));
        if (!process_names_.contains(line->pid)) unnamed_pids_.insert(line->pid);
        if (replaying_ && total_lines_ >= backlog_lines) {
            replaying_ = false;
            open_crash_.reset();
        }
        detect_crash(*line);
        if (lines_.size() >= history_limit) lines_.pop_front();
        lines_.push_back(std::move(line));
        ++total_lines_;
    }
    return take_crashes();
}

void LogHistory::detect_crash(const LogLine& line) {
    bool runtime = line.tag == "AndroidRuntime";
    if (runtime && line.message.starts_with("FATAL EXCEPTION")) {
        close_crash();
        OpenCrash crash;
        crash.pid = line.pid;
        if (const std::string* name = process_name(line.pid)) crash.process = *name;
        crash.lines.push_back(line.text);
        open_crash_ = std::move(crash);
        return;
    }
    if (!open_crash_ || open_crash_->pid != line.pid) return;
    if (!runtime) {
        close_crash();
        return;
    }
    open_crash_->active = true;
    if (line.message.starts_with("Process: ")) {
        std::string_view rest = std::string_view(line.message).substr(9);
        open_crash_->process = std::string(trim_spaces(rest.substr(0, rest.find(','))));
    }
    if (open_crash_->lines.size() < crash_line_limit) open_crash_->lines.push_back(line.text);
}

void LogHistory::close_crash() {
    if (!open_crash_) return;
    OpenCrash crash = std::move(*open_crash_);
    open_crash_.reset();
    if (replaying_) return;
    pending_crashes_.push_back(Crash{std::move(crash.lines), std::move(crash.process), crash.pid});
}

std::vector<Crash> LogHistory::take_crashes() { return std::exchange(pending_crashes_, {}); }

std::vector<Crash> LogHistory::on_idle() {
    if (replaying_) {
        replaying_ = false;
        open_crash_.reset();
    } else if (open_crash_) {
        if (open_crash_->active)
            open_crash_->active = false;
        else
            close_crash();
    }
    return take_crashes();
}

void LogHistory::clear() {
    lines_.clear();
    cache_.reset();
}

FilteredLines LogHistory::filtered(const LogFilter& filter, const std::vector<std::string>& own_packages) {
    std::uint64_t oldest = total_lines_ - lines_.size();
    bool reusable =
        cache_ && cache_->filter == filter && cache_->scanned_to >= oldest &&
        (filter.packages.empty() || (cache_->names_version == names_version_ && cache_->own_packages == own_packages));
    std::uint64_t from = oldest;
    if (reusable) {
        from = cache_->scanned_to;
    } else {
        ++generation_counter_;
        cache_ = FilterCache{filter, own_packages, {}, generation_counter_, names_version_, oldest, 0};
    }
    for (std::uint64_t seq = from; seq < total_lines_; ++seq) {
        const SharedLine& line = lines_[static_cast<std::size_t>(seq - oldest)];
        // Names matter only to package terms; the lookup is skipped otherwise.
        const std::string* name = filter.packages.empty() ? nullptr : process_name(line->pid);
        if (filter.matches(*line, name, own_packages)) cache_->matches.emplace_back(seq, line);
    }
    cache_->scanned_to = total_lines_;
    while (!cache_->matches.empty() && cache_->matches.front().first < oldest) {
        cache_->matches.pop_front();
        ++cache_->evicted;
    }
    FilteredLines result;
    result.generation = cache_->generation;
    result.evicted = cache_->evicted;
    result.lines.reserve(cache_->matches.size());
    for (const auto& match : cache_->matches) result.lines.push_back(match.second);
    return result;
}

}  // namespace devices::logcat
