/*
 * Draws the agent's logo if there is one with an image, and otherwise a built-in SVG tinted with
 * the agent's colour. Both take the same size in rem, so rows line up either way.
 */
#include "agent/setup_views/agent_icon.h"

#include <QColor>

#include "ui/assets.h"

namespace agent {

namespace {

QString builtin_icon(AgentIcon icon) {
    switch (icon) {
        case AgentIcon::Asterisk:
            return QStringLiteral("icons/asterisk.svg");
        case AgentIcon::Hexagon:
            return QStringLiteral("icons/hexagon.svg");
        case AgentIcon::Sparkle:
            return QStringLiteral("icons/sparkle.svg");
        case AgentIcon::Orbit:
            return QStringLiteral("icons/orbit.svg");
        case AgentIcon::Bot:
            return QStringLiteral("icons/bot.svg");
    }
    // Reached only by a value outside the named ones, which gets the bot icon too.
    return QStringLiteral("icons/bot.svg");
}

}  // namespace

gui::Element agent_icon(const SupportedAgent& agent, float size) {
    if (const ui::AgentLogo* logo = ui::agent_logo(agent.id); logo && !logo->image.isNull())
        return gui::img(logo->image).size(gui::rem(size)).flex_none();
    return gui::svg(builtin_icon(agent.icon))
        .size(gui::rem(size))
        .flex_none()
        .text_color(QColor::fromRgb(agent.color & 0xFFFFFFu));
}

}  // namespace agent
