// The globals that every document gets, frames included: the raw channel and the serialiser.
(function (k) {
    "use strict";
    const w = k.window;
    const fixed = { writable: false, enumerable: false, configurable: false };

    const ipc = k.freeze({
        postMessage: function postMessage(message) {
            k.post(k.String(message));
        },
    });
    k.defineProperty(w, "ipc", k.assign({ value: ipc }, fixed));

    k.defineProperty(w, "__KOVRA_POST_MESSAGE__", k.assign({
        value: function __KOVRA_POST_MESSAGE__(message) {
            k.post(k.serialise(message));
        },
    }, fixed));

    // Holds only a string, so freezing the object freezes it deeply.
    k.defineProperty(w, "__KOVRA_PATTERN__", k.assign({ value: k.freeze({ pattern: k.pattern }) }, fixed));
})
