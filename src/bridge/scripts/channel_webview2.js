// The page message channel of WebView2. The only file that knows it; it yields the function
// that posts one text to the shell.
(function () {
    "use strict";
    const webview = window.chrome && window.chrome.webview;
    if (!webview) {
        // Failing loudly beats requests that vanish without a trace.
        return function () {
            throw new Error("the page message channel is missing");
        };
    }
    return webview.postMessage.bind(webview);
})()
