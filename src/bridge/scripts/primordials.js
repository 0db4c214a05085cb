// Private references to the built-ins the bridge relies on, taken before any page script runs,
// so a page that later replaces a global or a prototype method cannot step into the bridge's
// work. Functions that need a receiver are bound or turned into plain functions here.
(function (nativePost) {
    "use strict";
    const call = Function.prototype.call;
    const uncurry = (method) => call.bind(method);
    const Map = window.Map;
    const stringify = JSON.stringify;
    const fromEntries = Object.fromEntries;
    const defineProperty = Object.defineProperty;
    const deleteProperty = Reflect.deleteProperty;
    const hasOwn = Object.hasOwn;
    const isExtensible = Object.isExtensible;
    const mapsAsObjects = function (key, value) {
        return value instanceof Map ? fromEntries(value) : value;
    };
    // The same conversion, done by the Maps themselves: a replacer costs a call for every value
    // of the message, which makes a large message several times slower to write. Lent to
    // Map.prototype only while the bridge writes, and only when the page has no toJSON there.
    const mapPrototype = Map.prototype;
    const lentToJSON = {
        __proto__: null,
        value: function toJSON() {
            return fromEntries(this);
        },
        writable: true,
        enumerable: false,
        configurable: true,
    };
    const serialise = function (message) {
        if (hasOwn(mapPrototype, "toJSON") || !isExtensible(mapPrototype)) {
            return stringify(message, mapsAsObjects);
        }
        defineProperty(mapPrototype, "toJSON", lentToJSON);
        try {
            return stringify(message);
        } finally {
            deleteProperty(mapPrototype, "toJSON");
        }
    };
    return Object.freeze({
        window: window,
        post: nativePost,
        pattern: "brownfield",
        // JSON text of a message, every Map written as a plain object.
        serialise: serialise,
        parse: JSON.parse,
        defineProperty: defineProperty,
        freeze: Object.freeze,
        assign: Object.assign,
        isArray: Array.isArray,
        deleteProperty: deleteProperty,
        hasOwn: hasOwn,
        Promise: Promise,
        Error: Error,
        TypeError: TypeError,
        String: String,
        Uint32Array: Uint32Array,
        encodeURIComponent: encodeURIComponent,
        getRandomValues: window.crypto.getRandomValues.bind(window.crypto),
        setInterval: window.setInterval.bind(window),
        clearInterval: window.clearInterval.bind(window),
        stringSlice: uncurry(String.prototype.slice),
        startsWith: uncurry(String.prototype.startsWith),
        toLowerCase: uncurry(String.prototype.toLowerCase),
        arrayPush: uncurry(Array.prototype.push),
        arrayShift: uncurry(Array.prototype.shift),
        promiseThen: uncurry(Promise.prototype.then),
    });
})
