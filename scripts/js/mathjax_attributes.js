// Replaces MathJax's Attributes class (core/MmlTree/Attributes.js) in the bundle. The original
// chains the explicit attributes to the inherited ones and those to the defaults by prototypes,
// so every attribute set adds a property to a prototype object, which a script engine without
// inline caches for that pays for on every later lookup. Here each level is a plain object of
// its own and get() looks them up in the same order: explicit, inherited, defaults, globals.
'use strict';
Object.defineProperty(exports, '__esModule', {value: true});
exports.INHERIT = '_inherit_';

var hasOwn = Object.prototype.hasOwnProperty;

function Attributes(defaults, global) {
    this.global = global;
    this.defaults = Object.create(global);
    this.inherited = {};
    this.attributes = {};
    Object.assign(this.defaults, defaults);
}
Attributes.prototype.set = function (name, value) {
    this.attributes[name] = value;
};
Attributes.prototype.setList = function (list) {
    Object.assign(this.attributes, list);
};
Attributes.prototype._lookup = function (name) {
    if (hasOwn.call(this.attributes, name))
        return this.attributes[name];
    if (hasOwn.call(this.inherited, name))
        return this.inherited[name];
    return this.defaults[name];
};
Attributes.prototype.get = function (name) {
    var value = this._lookup(name);
    if (value === exports.INHERIT)
        value = this.global[name];
    return value;
};
Attributes.prototype.getExplicit = function (name) {
    if (!hasOwn.call(this.attributes, name))
        return undefined;
    return this.attributes[name];
};
Attributes.prototype.getList = function () {
    var values = {};
    for (var i = 0; i < arguments.length; i++)
        values[arguments[i]] = this.get(arguments[i]);
    return values;
};
Attributes.prototype.setInherited = function (name, value) {
    this.inherited[name] = value;
};
Attributes.prototype.getInherited = function (name) {
    if (hasOwn.call(this.inherited, name))
        return this.inherited[name];
    return this.defaults[name];
};
Attributes.prototype.getDefault = function (name) {
    return this.defaults[name];
};
Attributes.prototype.isSet = function (name) {
    return hasOwn.call(this.attributes, name) || hasOwn.call(this.inherited, name);
};
Attributes.prototype.hasDefault = function (name) {
    return (name in this.defaults);
};
Attributes.prototype.getExplicitNames = function () {
    return Object.keys(this.attributes);
};
Attributes.prototype.getInheritedNames = function () {
    return Object.keys(this.inherited);
};
Attributes.prototype.getDefaultNames = function () {
    return Object.keys(this.defaults);
};
Attributes.prototype.getGlobalNames = function () {
    return Object.keys(this.global);
};
Attributes.prototype.getAllAttributes = function () {
    return this.attributes;
};
Attributes.prototype.getAllInherited = function () {
    return this.inherited;
};
Attributes.prototype.getAllDefaults = function () {
    return this.defaults;
};
Attributes.prototype.getAllGlobals = function () {
    return this.global;
};
exports.Attributes = Attributes;
