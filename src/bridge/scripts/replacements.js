// Notification, alert and confirm of the top-level document, answered by the shell.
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

    // Module Dialog is not part of the shell, so no dialog appears; alert returns at once.
    replace("alert", function alert(message) {
        bridge.invokeModule("Dialog", {
            cmd: "messageDialog", message: arguments.length === 0 ? "" : k.String(message),
        });
    });
    replace("confirm", function confirm(message) {
        return bridge.invokeModule("Dialog", {
            cmd: "confirmDialog", message: arguments.length === 0 ? "" : k.String(message),
        });
    });

    // On every load, the permission as the shell sees it; a refusal leaves "default".
    k.promiseThen(
        bridge.invokeModule("Notification", { cmd: "isNotificationPermissionGranted" }),
        function (granted) {
            permission = granted === true ? "granted" : granted === false ? "denied" : "default";
        },
        function () {});
})
