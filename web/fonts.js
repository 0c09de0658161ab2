// The windows' fonts as CSS: the faces the windows name, each drawn by the
// free face of its kind when the named one is not installed, and LOGFONT
// heights and weights as CSS sizes and weights.
import { setStyle } from './dom.js';

export const FALLBACK_FONTS = '"Noto Sans CJK SC", "WenQuanYi Zen Hei", sans-serif';
const SERIF_FONTS = '"Noto Serif CJK SC", "Noto Serif CJK JP", serif';
const MONO_FONTS = '"Noto Sans Mono CJK SC", "WenQuanYi Zen Hei Mono", monospace';

// Each face's stand-in and the share of its cell height (a positive
// LOGFONT height) that is character height: SimSun and SimHei have no
// internal leading, Microsoft YaHei's cell is about a third higher than its
// characters.
const FACES = new Map([
  ['宋体', [SERIF_FONTS, 1]], ['simsun', [SERIF_FONTS, 1]],
  ['新宋体', [SERIF_FONTS, 1]], ['nsimsun', [SERIF_FONTS, 1]],
  ['仿宋', [SERIF_FONTS, 1]], ['fangsong', [SERIF_FONTS, 1]],
  ['楷体', [SERIF_FONTS, 1]], ['kaiti', [SERIF_FONTS, 1]],
  ['times new roman', [SERIF_FONTS, 0.9]],
  ['微软雅黑', [FALLBACK_FONTS, 0.76]], ['microsoft yahei', [FALLBACK_FONTS, 0.76]],
  ['黑体', [FALLBACK_FONTS, 1]], ['simhei', [FALLBACK_FONTS, 1]],
  ['tahoma', [FALLBACK_FONTS, 0.83]], ['arial', [FALLBACK_FONTS, 0.87]],
  ['ms shell dlg', [FALLBACK_FONTS, 0.88]], ['ms sans serif', [FALLBACK_FONTS, 0.88]],
  ['segoe ui', [FALLBACK_FONTS, 0.75]],
  ['courier new', [MONO_FONTS, 0.88]], ['consolas', [MONO_FONTS, 0.85]],
]);
const faceOf = (face) => FACES.get(String(face || '').trim().toLowerCase()) || [FALLBACK_FONTS, 0.8];

export function fontFamily(face) {
  const clean = String(face || '').replace(/["\\]/g, '').trim();
  return clean ? `"${clean}", ${faceOf(clean)[0]}` : FALLBACK_FONTS;
}

// A LOGFONT height, in pixels of the host's display like the windows'
// rectangles (the host's --dpi is already in it), as a CSS font size:
// negative is the character height, positive the cell height, which
// holds the face's internal leading.
export function fontPx(height, face) {
  if (!height) return 0;
  if (height < 0) return -height;
  return Math.max(1, Math.round(height * faceOf(face)[1]));
}

// The cell height of a window's font: a line of a list box.
export function cellPx(font) {
  const h = font && !font.deleted ? font.height : 0;
  if (!h) return 0;
  return h > 0 ? h : Math.max(1, Math.round(-h / faceOf(font.face)[1]));
}

// A LOGFONT weight as CSS has it (0: the face's own).
const cssWeight = (weight) => (weight > 0 ? String(Math.min(1000, Math.max(1, Math.round(weight)))) : '');

// A window's font on its box, or the desk's when it has none.
export function applyFont(el, font) {
  if (font && !font.deleted) {
    setStyle(el, 'fontFamily', fontFamily(font.face));
    const px = fontPx(font.height, font.face);
    setStyle(el, 'fontSize', px ? px + 'px' : '');
    setStyle(el, 'fontWeight', cssWeight(font.weight));
    setStyle(el, 'fontStyle', font.italic ? 'italic' : '');
    setStyle(el, 'textDecoration', font.underline ? 'underline' : '');
  } else {
    setStyle(el, 'fontFamily', '');
    setStyle(el, 'fontSize', '');
    setStyle(el, 'fontWeight', '');
    setStyle(el, 'fontStyle', '');
    setStyle(el, 'textDecoration', '');
  }
}
