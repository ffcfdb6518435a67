#pragma once

#include <string_view>

namespace browser {

// The id Chrome derives from the public key in the extension's manifest; the
// native host serves only this extension.
inline constexpr std::string_view chrome_extension_id = "kfoggenapnilokebialplfmamlaebiej";

// The name under which the native host is registered with each browser.
inline constexpr std::string_view native_host_name = "com.tamberline.quillmarch";

}  // namespace browser
