// The page message channel of WebKit: the script message handler "ipc". The only file that
// knows it; it yields the function that posts one text to the shell.
(function () {
    "use strict";
    const handlers = window.webkit && window.webkit.messageHandlers;
    const handler = handlers && handlers.ipc;
    if (!handler) {
        // Failing loudly beats requests that vanish without a trace.
        return function () {
            throw new Error("the page message channel is missing");
        };
    }
    return handler.postMessage.bind(handler);
})()
