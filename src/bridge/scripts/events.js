// The page side of module Event: the delivery function, under a name drawn once per run. The
// registry itself is made by the shell's registration script on first use.
(function (k, registryName, deliveryName) {
    "use strict";
    const w = k.window;

    // payloadText, when given, is the payload as JSON text, read here rather than by the
    // page's own (replaceable) JSON.parse.
    function deliver(eventData, payloadText) {
        if (typeof payloadText === "string") {
            eventData.payload = k.parse(payloadText);
        }
        const registry = w[registryName];
        const listeners = registry ? registry[eventData.event] : undefined;
        if (!k.isArray(listeners)) {
            return;
        }
        // Last registered first; walking backwards also survives a handler that unlistens.
        for (let at = listeners.length - 1; at >= 0; at--) {
            const listener = listeners[at];
            if (!listener || typeof listener.handler !== "function") {
                continue;
            }
            if (listener.windowLabel == null || eventData.windowLabel == null ||
                listener.windowLabel === eventData.windowLabel) {
                eventData.id = listener.id;
                listener.handler(eventData);
            }
        }
    }

    k.defineProperty(w, deliveryName, {
        __proto__: null,
        value: deliver,
        writable: false,
        enumerable: false,
        configurable: false,
    });
})
