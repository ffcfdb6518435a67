#pragma once

// The one tooltip a window shows at a time: whose it is, what it shows and
// where the pointer was when it was asked for, whether its delay is over,
// and the timer of that delay.

#include <optional>
#include <string>

#include <QPointF>

#include "gui/element.h"
#include "runtime/task.h"

namespace gui {

class TooltipSlot {
public:
    struct Tooltip {
        std::string owner;
        Element content;
        QPointF position;
        bool shown = false;
        bool hoverable = false;
        // The owner's plain text, when the tooltip was made from one.
        std::optional<std::string> text;
    };

    // The tooltip waiting for its delay or shown, if any.
    const Tooltip* current() const { return m_tooltip ? &*m_tooltip : nullptr; }
    // The tooltip on screen, if its delay is over.
    const Tooltip* shown() const { return m_tooltip && m_tooltip->shown ? &*m_tooltip : nullptr; }
    bool owned_by(const std::string& path) const { return m_tooltip && m_tooltip->owner == path; }
    // Waits for its delay; `timer` ends it.
    void ask(Tooltip tooltip, runtime::Task<void> timer) {
        m_tooltip = std::move(tooltip);
        m_timer = std::move(timer);
    }
    // The owner's text changed under the pointer: the new one shows in
    // place, without waiting again; whether it is on screen.
    bool retext(Element content, std::string text) {
        if (!m_tooltip) return false;
        m_tooltip->content = std::move(content);
        m_tooltip->text = std::move(text);
        return m_tooltip->shown;
    }
    // The delay is over; whether there was a tooltip to show.
    bool show() {
        if (!m_tooltip) return false;
        m_tooltip->shown = true;
        return true;
    }
    // Takes the tooltip away; whether it was on screen.
    bool hide() {
        m_timer = {};
        const bool was_shown = m_tooltip && m_tooltip->shown;
        m_tooltip.reset();
        return was_shown;
    }
    // A press silences its owner's tooltip until the pointer leaves the
    // owner, so that a menu the press opened is not covered by its button's
    // words.
    void silence(std::string owner) { m_silenced = std::move(owner); }
    bool silenced(const std::string& path) const { return !m_silenced.empty() && m_silenced == path; }
    void unsilence() { m_silenced.clear(); }

private:
    std::optional<Tooltip> m_tooltip;
    std::string m_silenced;
    runtime::Task<void> m_timer;
};

}  // namespace gui
