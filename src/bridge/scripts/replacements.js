// Notification of the top-level document, answered by the shell. The page's alert, confirm and
// prompt stay the engine's own: they ask the user in the window and give the page the answer.
(function (k, bridge) {
    "use strict";
    const w = k.window;
    if (w !== w.top || !bridge) {
        return;
    }
    const replace = (name, value) => k.defineProperty(w, name, {
        __proto__: null, value, writable: true, enumerable: false, configurable: true,
    });

    let permission = "default";

    function Notification(title, options) {
        if (new.target === undefined) {
            throw new k.TypeError("Notification must be called with new");
        }
        const settings = k.assign({}, options, { title: k.String(title) });
        bridge.invokeModule("Notification", { cmd: "notification", options: k.freeze(settings) });
    }
    k.defineProperty(Notification, "permission", {
        __proto__: null,
        get: () => permission,
        set: () => {
            throw new k.Error("Readonly property");
        },
        enumerable: true,
        configurable: false,
    });
    Notification.requestPermission = function requestPermission() {
        return k.promiseThen(
            bridge.invokeModule("Notification", { cmd: "requestNotificationPermission" }),
            function (answer) {
                permission = answer;
                return answer;
            });
    };
    replace("Notification", Notification);

    // On every load, the permission as the shell sees it; a refusal leaves "default".
    k.promiseThen(
        bridge.invokeModule("Notification", { cmd: "isNotificationPermissionGranted" }),
        function (granted) {
            permission = granted === true ? "granted" : granted === false ? "denied" : "default";
        },
        function () {});
})
