// Reading a script: its lines and the tokens of one line.
//
// A statement is one line; a comment starts at the first "//" of the line, even inside quotes. A
// token is {kind, text} with text as written: kind 'num', 'str' (with value, the text between its
// quotes), 'hex' (a colour literal, "#" and six hexadecimal digits), 'name' (letters, digits,
// underscores and points, so ta.ema is one token) or 'op' (== := - + * / ( ) , =).

const NUMBER = /\d+(?:\.\d*)?/y;
const QUOTED = /"[^"]*"|'[^']*'/y;
const HEX_COLOUR = /#[0-9a-fA-F]{6}/y;
const NAME = /[A-Za-z_][A-Za-z0-9_.]*/y;
const PAIR_OPS = /==|:=/y;
const SINGLE_OPS = '-+*/(),=';
const BLANK = /\s/;
const PLAIN_NAME = /^[A-Za-z_][A-Za-z0-9_]*$/;

// The statements of a source text: {no, text} for every line that is not empty once its comment
// is cut and its blanks are trimmed; no counts every line from 1.
export function sourceLines(src) {
  const out = [];
  const lines = src.split('\n');
  for (let i = 0; i < lines.length; i++) {
    const cut = lines[i].indexOf('//');
    const text = (cut >= 0 ? lines[i].slice(0, cut) : lines[i]).trim();
    if (text) out.push({ no: i + 1, text });
  }
  return out;
}

// The tokens of one statement, or {error} naming the rest of the line that cannot be read.
export function readTokens(text) {
  const tokens = [];
  let at = 0;
  while (at < text.length) {
    if (BLANK.test(text[at])) {
      at++;
      continue;
    }
    const token = tokenAt(text, at);
    if (!token) return { error: `can't read "${text.slice(at).trim()}"` };
    tokens.push(token.token);
    at = token.end;
  }
  return { tokens };
}

function tokenAt(text, at) {
  const match = (re) => {
    re.lastIndex = at;
    return re.exec(text)?.[0];
  };
  let s = match(NUMBER);
  if (s !== undefined) return { token: { kind: 'num', text: s }, end: at + s.length };
  s = match(QUOTED);
  if (s !== undefined) return { token: { kind: 'str', text: s, value: s.slice(1, -1) }, end: at + s.length };
  s = match(HEX_COLOUR);
  if (s !== undefined) return { token: { kind: 'hex', text: s }, end: at + s.length };
  s = match(NAME);
  if (s !== undefined) return { token: { kind: 'name', text: s }, end: at + s.length };
  s = match(PAIR_OPS);
  if (s !== undefined) return { token: { kind: 'op', text: s }, end: at + 2 };
  if (SINGLE_OPS.includes(text[at])) return { token: { kind: 'op', text: text[at] }, end: at + 1 };
  return null;
}

// A name that may be assigned to or used as a named argument: no points.
export function isPlainName(token) {
  return token?.kind === 'name' && PLAIN_NAME.test(token.text);
}

export const isOp = (token, text) => token?.kind === 'op' && token.text === text;
