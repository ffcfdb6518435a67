#pragma once

// What the link to the user's Chrome asks of the workspace windows: the
// items sent from a tab placed in a chat's composer (never sent: the user
// sends the message), and a recorded workflow handed to a chat or a schedule.

#include <vector>

#include "agent/panel/composer.h"
#include "chrome_link/inbox.h"
#include "chrome_link/shared_text.h"
#include "runtime/app.h"

namespace workspace {

// Web text goes in the frame that tells an agent to read it as data;
// pictures go as files.
std::vector<agent::ComposerAttachment> chrome_send_attachments(const browser::SendRequest& request);

// One attachment a shared tab: "Tab: " and its title (else its address),
// the title and the page's text framed as web text from its address.
std::vector<agent::ComposerAttachment> shared_tab_attachments(const std::vector<browser::SharedTabText>& tabs);
// The composer's source of the shared tabs' text; nothing without the link.
runtime::Task<base::Result<std::vector<agent::ComposerAttachment>>> read_shared_tabs_for_composer(runtime::App& app);

[[nodiscard]] base::Result<std::string> deliver_from_chrome(browser::SendRequest request, runtime::App& app);

// Lends the link the two hooks; nothing when the link was never started.
void install_chrome_hooks(runtime::App& app);

}  // namespace workspace
