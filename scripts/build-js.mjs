// Builds the JavaScript bundles the application embeds (highlight.js for code colouring, MathJax
// for TeX) from the packages package-lock.json pins, with the fixes the application's script
// engine (QJSEngine) needs. Run by the build:
//
//   node scripts/build-js.mjs OUTPUT_DIR
//
// writes OUTPUT_DIR/highlight.js, OUTPUT_DIR/mathjax.js and OUTPUT_DIR/prelude.js. The engine
// evaluates prelude.js before either bundle.

import fs from 'node:fs';
import path from 'node:path';
import {createRequire} from 'node:module';
import {fileURLToPath} from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const sources = path.join(root, 'scripts', 'js');
const outDir = process.argv[2];
if (!outDir) {
    console.error('usage: node scripts/build-js.mjs OUTPUT_DIR');
    process.exit(2);
}

const require = createRequire(path.join(root, 'package.json'));
let esbuild;
try {
    esbuild = require('esbuild');
    require.resolve('highlight.js/lib/core');
    require.resolve('mathjax-full/js/mathjax.js');
} catch (error) {
    console.error(`build-js: the npm packages are missing in ${path.join(root, 'node_modules')}.\n` +
                  'Run scripts/install-deps.sh (it runs "npm ci" from package-lock.json).');
    process.exit(1);
}

// ---- highlight.js -------------------------------------------------------------------------

// The engine has no Unicode property classes (\p{...}) and its "u" flag is broken, so the
// classes become explicit ranges of the Basic Multilingual Plane and the flag goes.
const rangeCache = new Map();
function propertyRanges(name) {
    if (rangeCache.has(name))
        return rangeCache.get(name);
    const test = new RegExp(`^\\p{${name}}$`, 'u');
    const hex = (c) => '\\u' + c.toString(16).toUpperCase().padStart(4, '0');
    let out = '';
    let start = -1;
    for (let c = 0; c <= 0x10000; ++c) {
        const inside = c < 0x10000 && !(c >= 0xD800 && c <= 0xDFFF) &&
                       test.test(String.fromCharCode(c));
        if (inside && start < 0)
            start = c;
        if (!inside && start >= 0) {
            const end = c - 1;
            out += end === start ? hex(start) : `${hex(start)}-${hex(end)}`;
            start = -1;
        }
    }
    rangeCache.set(name, out);
    return out;
}

// Rewrites one regex literal body: \p{X} inside a class becomes the ranges, outside it a class.
function rewritePattern(body) {
    let out = '';
    let inClass = false;
    for (let i = 0; i < body.length; ++i) {
        const c = body[i];
        if (c === '\\') {
            const m = /^\\p\{(\w+)\}/.exec(body.slice(i));
            if (m) {
                const ranges = propertyRanges(m[1]);
                out += inClass ? ranges : `[${ranges}]`;
                i += m[0].length - 1;
                continue;
            }
            out += body.slice(i, i + 2);
            ++i;
            continue;
        }
        if (c === '[' && !inClass)
            inClass = true;
        else if (c === ']' && inClass)
            inClass = false;
        out += c;
    }
    return out;
}

// The end of a mode is tested on the rest of the code from the match: highlight.js takes it as
// codeToHighlight.substring(match.index), which costs nothing in engines with sliced strings
// but copies the rest of the code in this one, once per mode end: quadratic time and a
// collector run every few hundred characters. Instead the end pattern is run on the whole code
// from that index, which gives the same answer for every pattern that does not look at what
// comes before the index (^, \b, \B, lookbehind); those keep the copy.
const startsWithAt = `
function startsWithAt(re, rest) {
  if (!re) return false;
  if (re.__yorvLooksBack === undefined) {
    const outsideClasses = re.source.replace(/\\[(?:\\\\.|[^\\]\\\\])*\\]/g, '');
    re.__yorvLooksBack = /\\^|\\\\[bB]|\\(\\?<[=!]/.test(outsideClasses);
  }
  if (re.__yorvLooksBack) return startsWith(re, rest.text.substring(rest.at));
  let from = re.__yorvFrom;
  if (!from) {
    from = new RegExp(re.source, (re.ignoreCase ? 'i' : '') + (re.multiline ? 'm' : '') + 'g');
    re.__yorvFrom = from;
  }
  from.lastIndex = rest.at;
  const match = from.exec(rest.text);
  return !!match && match.index === rest.at;
}
`;

function replaceOnce(text, from, to, file) {
    if (text.split(from).length !== 2)
        throw new Error(`build-js: "${from}" is not in ${file} once; review the fix`);
    return text.replace(from, to);
}

function fixHighlightSource(text, file) {
    let fixed = text;
    if (/[\\/]lib[\\/]core\.js$/.test(file)) {
        fixed = replaceOnce(fixed, 'const matchPlusRemainder = codeToHighlight.substring(match.index);',
                            'const matchPlusRemainder = {text: codeToHighlight, at: match.index};',
                            file);
        fixed = replaceOnce(fixed, 'let matched = startsWith(mode.endRe, matchPlusRemainder);',
                            'let matched = startsWithAt(mode.endRe, matchPlusRemainder);', file);
        fixed = replaceOnce(fixed, 'function startsWith(re, lexeme) {',
                            startsWithAt + 'function startsWith(re, lexeme) {', file);
    }
    // An object literal's "__proto__: null" becomes a real property in the engine.
    fixed = fixed.replace(/^\s*__proto__:\s*null,?\s*$/mg, '');
    // Regex literals using Unicode property classes.
    fixed = fixed.replace(/\/((?:[^\/\\\n\[]|\\.|\[(?:[^\]\\\n]|\\.)*\])+)\/([a-z]*)/g,
                          (all, body, flags) => (body.includes('\\p{')
                              ? `/${rewritePattern(body)}/${flags.replace('u', '')}` : all));
    fixed = fixed.replace(/unicodeRegex:\s*true/g, 'unicodeRegex: false');
    if (/\\p\{/.test(fixed.replace(/\/\/.*$/mg, '')))
        throw new Error(`build-js: a Unicode property class is left in ${file}`);
    return fixed;
}

const highlightFixes = {
    name: 'highlight-fixes',
    setup(build) {
        build.onLoad({filter: /[\\/]highlight\.js[\\/](lib|es)[\\/].*\.js$/}, async (args) => {
            const text = await fs.promises.readFile(args.path, 'utf8');
            return {contents: fixHighlightSource(text, args.path), loader: 'js'};
        });
    }
};

// ---- MathJax ------------------------------------------------------------------------------

const mathJaxFixes = {
    name: 'mathjax-fixes',
    setup(build) {
        // An Attributes class whose levels are not chained by prototypes.
        build.onLoad({filter: /[\\/]mathjax-full[\\/]js[\\/]core[\\/]MmlTree[\\/]Attributes\.js$/},
                     async () => ({
                         contents: await fs.promises.readFile(
                             path.join(sources, 'mathjax_attributes.js'), 'utf8'),
                         loader: 'js'
                     }));
        build.onLoad({filter: /[\\/]mathjax-full[\\/]js[\\/].*\.js$/}, async (args) => {
            const text = await fs.promises.readFile(args.path, 'utf8');
            return {contents: text.replace(/^\s*__proto__:\s*null,?\s*$/mg, ''), loader: 'js'};
        });
    }
};

// ---- build --------------------------------------------------------------------------------

const common = {
    bundle: true,
    format: 'iife',
    target: 'es2016',
    platform: 'neutral',
    mainFields: ['main', 'module'],
    minify: true,
    legalComments: 'eof',
    logLevel: 'warning',
    absWorkingDir: root,
    nodePaths: [path.join(root, 'node_modules')],
};

fs.mkdirSync(outDir, {recursive: true});

async function buildOne(entry, outName, plugins) {
    const target = path.join(outDir, outName);
    const result = await esbuild.build({
        ...common,
        entryPoints: [path.join(sources, entry)],
        write: false,
        outfile: target,
        plugins,
    });
    const text = result.outputFiles[0].text;
    // Written only when changed, so what depends on the bundle is not rebuilt for nothing.
    if (!fs.existsSync(target) || fs.readFileSync(target, 'utf8') !== text)
        fs.writeFileSync(target, text);
}

try {
    await buildOne('highlight_entry.js', 'highlight.js', [highlightFixes]);
    await buildOne('mathjax_entry.js', 'mathjax.js', [mathJaxFixes]);
    const prelude = fs.readFileSync(path.join(sources, 'prelude.js'), 'utf8');
    const preludeOut = path.join(outDir, 'prelude.js');
    if (!fs.existsSync(preludeOut) || fs.readFileSync(preludeOut, 'utf8') !== prelude)
        fs.writeFileSync(preludeOut, prelude);
} catch (error) {
    console.error(String(error && error.message ? error.message : error));
    process.exit(1);
}
