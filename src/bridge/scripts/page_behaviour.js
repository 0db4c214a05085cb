// Link clicks and drag regions of the top-level document. The window-layer messages for border
// resizing of undecorated windows are not posted: the main window is decorated.
// appOrigin is the origin of the shell's own pages ("kovra://localhost").
(function (k, bridge, appOrigin) {
    "use strict";
    const w = k.window;
    if (w !== w.top || !bridge) {
        return;
    }
    const d = w.document;
    const location = w.location;

    function opensOutside(address) {
        return k.startsWith(address, "http://") || k.startsWith(address, "https://") ||
            k.startsWith(address, "mailto:") || k.startsWith(address, "tel:");
    }

    function onClick(event) {
        // Only an own page may have the shell open a link; any other page's request would be
        // refused, so its click goes on to the engine, whose request for a new window the shell
        // decides on.
        if (location.protocol + "//" + location.host !== appOrigin) {
            return;
        }
        let element = event.target;
        while (element && !(typeof element.tagName === "string" &&
                            k.toLowerCase(element.tagName) === "a")) {
            element = element.parentElement;
        }
        if (!element || typeof element.href !== "string" || !opensOutside(element.href)) {
            return;
        }
        const base = d.querySelector("head base");
        const blank = element.target === "_blank" ||
            (!element.target && !!base && base.target === "_blank");
        if (!blank) {
            return;
        }
        event.preventDefault();
        bridge.invokeModule("Shell", { cmd: "open", path: element.href });
    }

    // The body does not exist yet while this script runs.
    function listenOnBody() {
        if (d.body) {
            d.body.addEventListener("click", onClick);
        }
    }
    if (d.readyState === "loading") {
        d.addEventListener("DOMContentLoaded", listenOnBody);
    } else {
        listenOnBody();
    }

    d.addEventListener("mousedown", function (event) {
        const target = event.target;
        if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2) || !target ||
            typeof target.hasAttribute !== "function" ||
            !target.hasAttribute("data-kovra-drag-region")) {
            return;
        }
        event.preventDefault();
        event.stopImmediatePropagation();
        const type = event.detail === 2 ? "__toggleMaximize" : "startDragging";
        bridge.invokeModule("Window", { cmd: "manage", data: { cmd: { type } } });
    });
})
