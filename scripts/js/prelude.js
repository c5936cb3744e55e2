// Evaluated in every script engine before a library bundle. Makes the engine behave as the
// libraries expect where it differs from a browser or node.
(function () {
    var global = (function () { return this; })() || Function('return this')();

    // The engine has no globalThis.
    if (typeof global.globalThis === 'undefined') {
        Object.defineProperty(global, 'globalThis', {
            value: global, writable: true, configurable: true
        });
    }

    // RegExp.prototype.source puts a backslash before every "/", also before one that is already
    // escaped, so a pattern rebuilt from .source (as highlight.js does) matches a backslash too.
    // Undo the added backslashes: what is left is the pattern as written.
    var d = Object.getOwnPropertyDescriptor(RegExp.prototype, 'source');
    if (d && d.get && d.configurable && d.get.call(/a\/b/) === 'a\\\\/b') {
        var original = d.get;
        Object.defineProperty(RegExp.prototype, 'source', {
            configurable: true,
            get: function () {
                return original.call(this).replace(/\\\//g, '/');
            }
        });
    }
})();
