// The last link the user (or the page) clicked in the top-level document, kept in a script
// world of the shell's own, where the page cannot reach it. WebKit stops every running load of
// the page (Server-Sent Events among them, without an error event) once a link's navigation
// begins, and only the answer shows whether it was a file to save; the shell asks here whether
// the navigation is a plain link that it may fetch as a download first, keeping the page alive.
(() => {
    "use strict";
    const withoutFragment = (url) => String(url).split("#")[0];
    let last = null;
    addEventListener(
        "click",
        (event) => {
            const link = event
                .composedPath()
                .find((node) => node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement);
            last = link
                ? { href: link.href, download: link.hasAttribute("download"), target: link.target }
                : null;
        },
        true,
    );
    // True once for the navigation to url that the last click started: a link without a download
    // attribute, into this document's own frame, to another document.
    globalThis.zelvarionFollowsLink = (url) => {
        const link = last;
        last = null;
        return (
            link !== null &&
            !link.download &&
            ["", "_self", "_top"].includes(link.target.toLowerCase()) &&
            withoutFragment(link.href) === withoutFragment(url) &&
            withoutFragment(url) !== withoutFragment(location.href)
        );
    };
})();
