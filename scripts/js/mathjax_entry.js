// MathJax: TeX in, self-contained SVG out. Defines globalThis.yorvMath:
//   render(tex, display) -> {svg: string} or {error: TeX's message}.
import {mathjax} from 'mathjax-full/js/mathjax.js';
import {TeX} from 'mathjax-full/js/input/tex.js';
import {SVG} from 'mathjax-full/js/output/svg.js';
import {liteAdaptor} from 'mathjax-full/js/adaptors/liteAdaptor.js';
import {RegisterHTMLHandler} from 'mathjax-full/js/handlers/html.js';
import {AllPackages} from 'mathjax-full/js/input/tex/AllPackages.js';
import 'mathjax-full/js/input/tex/physics/PhysicsConfiguration.js';
import 'mathjax-full/js/input/tex/setoptions/SetOptionsConfiguration.js';

// Every TeX package but the ones that would hide errors (noerrors, noundefined) or load code at
// run time (require, autoload). Of the two \color commands, LaTeX's (color) is kept.
const excluded = ['noerrors', 'noundefined', 'require', 'autoload'];
const packages = AllPackages.concat(['physics', 'setoptions'])
    .filter((name, i, all) => all.indexOf(name) === i && !excluded.includes(name));

const adaptor = liteAdaptor();
RegisterHTMLHandler(adaptor);
const tex = new TeX({
    packages,
    // Errors are thrown, not drawn: the caller shows the message.
    formatError(jax, error) { throw error; }
});
// No shared glyph cache: every SVG stands alone.
const svg = new SVG({fontCache: 'none'});
const doc = mathjax.document('', {InputJax: tex, OutputJax: svg});

globalThis.yorvMath = {
    render(source, display) {
        try {
            tex.reset();
            const node = doc.convert(String(source), {display: !!display, em: 16, ex: 8,
                                                       containerWidth: 1280});
            const out = adaptor.firstChild(node);
            return {svg: adaptor.outerHTML(out)};
        } catch (error) {
            const message = error && error.message ? String(error.message) : String(error);
            return {error: message.replace(/\n[\s\S]*/, '')};
        }
    },
    packages() {
        return packages.slice();
    }
};
