// __KOVRA_METADATA__: the labels of all windows and of this one. Left writable, because the
// shell replaces "__windows" when windows come and go.
(function (k, metadata) {
    "use strict";
    k.defineProperty(k.window, "__KOVRA_METADATA__", {
        __proto__: null,
        value: metadata,
        writable: true,
        enumerable: false,
        configurable: true,
    });
})
