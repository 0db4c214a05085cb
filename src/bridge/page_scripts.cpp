#include "bridge/page_scripts.h"

#include "bridge/answer_script.h"
#include "bridge/document_stamp.h"
#include "bridge/embedded_scripts.h"
#include "bridge/json.h"

namespace zelvarion::bridge {

namespace {

// Starting from an explicit array makes an empty list come out as [] and not null. The label
// "main" becomes [{"label":"main"}].
Json label_list(std::span<const std::string> labels) {
    Json list = Json::array();
    for (const auto& label : labels) {
        list.push_back({{"label", label}});
    }
    return list;
}

// A script file is one function expression; it becomes "(<file>)(<arguments>)".
std::string call(std::string_view file, std::string_view arguments) {
    std::string text = "(";
    text.append(file);
    text += ")(";
    text.append(arguments);
    text += ");\n";
    return text;
}

}  // namespace

std::string initialization_script(const PageScriptValues& values) {
    const bool webkit = values.web_view == WebViewKind::webkit;
    const std::string key_field =
        json_text("__KOVRA_INVOKE_KEY__") + ":" + json_text(values.invoke_key);
    const Json asset_url = webkit ? Json{"", "://localhost/"} : Json{"https://", ".localhost/"};
    const Json metadata = {
        {"__windows", label_list(values.window_labels)},
        {"__currentWindow", {{"label", values.current_label}}},
    };

    std::string script = "(function () {\n\"use strict\";\nconst k = (";
    script.append(scripts::primordials);
    script += ")(";
    script.append(webkit ? scripts::channel_webkit : scripts::channel_webview2);
    script += ");\n";
    script += call(scripts::ipc, "k");
    const Json document = {values.document_property, DOCUMENT_FIELD};
    script += "const bridge = " +
              call(scripts::invoke, "k, " + json_text(key_field) + ", " + json_text(asset_url) +
                                        ", " + json_text(document));
    script += call(scripts::metadata, "k, " + json_text(metadata));
    script += call(scripts::events, "k, " + json_text(values.event_registry_name) + ", " +
                                        json_text(values.event_delivery_name));
    script += call(scripts::page_behaviour, "k, bridge, " + json_text(values.app_origin));
    script += call(scripts::replacements, "k, bridge");
    script += call(scripts::page_load, "k, bridge");
    if (!webkit && values.file_drop) {
        script += call(scripts::file_drop_webview2, "k, " + json_text(key_field));
    }
    script += "})();\n";
    return script;
}

// The guard leaves a document without the metadata object untouched instead of raising an error in
// it.
std::string window_list_script(std::span<const std::string> labels) {
    return "if (window.__KOVRA_METADATA__) { window.__KOVRA_METADATA__.__windows = " +
           json_text(label_list(labels)) + " }";
}

std::string_view link_watch_script(WebViewKind web_view) {
    return web_view == WebViewKind::webkit ? scripts::link_follow_webkit : std::string_view();
}

}  // namespace zelvarion::bridge
