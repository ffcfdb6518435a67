#pragma once

// What the panel's agent and model picker keeps while open: the filter, the
// highlighted row, and whether the agent menu is open; and the default agent
// chosen here while its saving may still run.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace agent {

class ModelPickerState {
public:
    // Another filter lists other rows: the highlight starts over at the first.
    void set_search(std::string text) {
        if (text != m_search) selection = 0;
        m_search = std::move(text);
    }
    const std::string& search() const { return m_search; }

    std::size_t selection = 0;
    bool agent_menu_open = false;
    std::optional<std::string> default_choice;

private:
    std::string m_search;
};

}  // namespace agent
