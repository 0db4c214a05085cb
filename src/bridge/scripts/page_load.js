// The last step: tell the shell which page has loaded. Never answered.
(function (k, bridge) {
    "use strict";
    const w = k.window;
    if (w !== w.top || !bridge) {
        return;
    }
    bridge.invoke("__initialized", { url: w.location.href });
})
