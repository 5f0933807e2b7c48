// Regenerates url_corpus.json: inputs for the URL parser tests with the
// results of Node.js's built-in URL class (a WHATWG URL parser), so that the
// C++ parser can be compared against an independent implementation without
// Node.js at test time.
//
//   node base/testdata/make_url_corpus.mjs > base/testdata/url_corpus.json
//
// Each case is [input, base or null, href or null (failure), origin or null,
// hostname or null].
// The random part is seeded, so the file only changes when this script does.

const tricky = [
  // white space, controls and scheme case
  ['  HTTP://Example.COM/a?b#c  ', null],
  ['\t\nhttp://ex\tam\nple.com/\r', null],
  ['\u0000http://a/\u001f', null],
  ['HtTpS://a.b/', null],
  ['http:example.com/', null],
  ['http:/example.com/', null],
  ['http:\\\\example.com\\a\\b', null],
  ['https:////example.com///', null],
  ['http://', null],
  ['http://?', null],
  ['http://#', null],
  ['http:///', null],
  ['http: //a/', null],
  ['a:b', null],
  ['1http://a/', null],
  ['h+t-t.p://a/', null],
  // credentials
  ['http://user:pass@host/', null],
  ['http://user@host/', null],
  ['http://:pass@host/', null],
  ['http://@host/', null],
  ['http://:@host/', null],
  ['http://us er:pa ss@host/', null],
  ['http://a@b@c/', null],
  ['http://a:b:c@d/', null],
  ['http://user:p@ss@a/', null],
  ['http://a/b@c', null],
  ['http://@/', null],
  ['http://user@/', null],
  ['https://ü:ä@x.org/', null],
  ['foo://u%20:p%3a@h/', null],
  // ports
  ['http://a:80/', null],
  ['https://a:443/', null],
  ['https://a:80/', null],
  ['ws://a:80/', null],
  ['wss://a:443/', null],
  ['ftp://a:21/', null],
  ['http://a:0080/', null],
  ['http://a:65535/', null],
  ['http://a:65536/', null],
  ['http://a:/', null],
  ['http://a:b/', null],
  ['http://a:8080x/', null],
  ['http://:80/', null],
  ['foo://a:80/', null],
  ['file://a:80/', null],
  ['http://a:999999999999999999999/', null],
  // IPv4
  ['http://127.0.0.1/', null],
  ['http://2130706433/', null],
  ['http://0x7f.1/', null],
  ['http://127.1/', null],
  ['http://0177.0.0.1/', null],
  ['http://0x7f000001/', null],
  ['http://0X7F.0.0.1/', null],
  ['http://1.2.3.4./', null],
  ['http://1.2.3.4../', null],
  ['http://1.2.3.4.5/', null],
  ['http://1.2.3.256/', null],
  ['http://1.2.65536/', null],
  ['http://1.16777216/', null],
  ['http://4294967295/', null],
  ['http://4294967296/', null],
  ['http://256.0.0.1/', null],
  ['http://1.2.3.09/', null],
  ['http://09/', null],
  ['http://0x/', null],
  ['http://0x.0x.0/', null],
  ['http://0xffffffff/', null],
  ['http://0x100000000/', null],
  ['http://a.1/', null],
  ['http://1.a/', null],
  ['http://a.09/', null],
  ['http://a.0x1/', null],
  ['http://a.0xg/', null],
  ['http://.1/', null],
  ['http://1..2/', null],
  ['http://%31%32%37.0.0.1/', null],
  ['http://１２７.0.0.1/', null],
  ['http://0..0x300/', null],
  ['http://999999999999999999999999/', null],
  ['http://0000000000000000000000000000000001/', null],
  ['foo://127.1/', null],
  // IPv6
  ['http://[::1]/', null],
  ['http://[::]/', null],
  ['http://[0:0:0:0:0:0:0:1]/', null],
  ['http://[::ffff:127.0.0.1]/', null],
  ['http://[::127.0.0.1]/', null],
  ['http://[64:ff9b::10.0.0.1]/', null],
  ['http://[FE80::1]:8080/', null],
  ['http://[fd00::1]/', null],
  ['http://[1:0:0:2::3:0]/', null],
  ['http://[1:0::0:2:0:0]/', null],
  ['http://[2001:db8:0:0:1:0:0:1]/', null],
  ['http://[1:2:3:4:5:6:7:8]/', null],
  ['http://[1:2:3:4:5:6:7:8:9]/', null],
  ['http://[1:2:3:4:5:6:7]/', null],
  ['http://[1::2::3]/', null],
  ['http://[:1]/', null],
  ['http://[1:]/', null],
  ['http://[::1.2.3]/', null],
  ['http://[::1.2.3.4.5]/', null],
  ['http://[::1.2.3.04]/', null],
  ['http://[::1.2.3.256]/', null],
  ['http://[1:2:3:4:5:6:1.2.3.4]/', null],
  ['http://[1:2:3:4:5:6:7:1.2.3.4]/', null],
  ['http://[12345::]/', null],
  ['http://[::1]x/', null],
  ['http://[::1/', null],
  ['http://::1]/', null],
  ['http://[%3A%3A1]/', null],
  ['http://[::1%25eth0]/', null],
  ['http://[ ::1]/', null],
  ['foo://[::1]/', null],
  ['foo://[::1/', null],
  // domains, IDNA
  ['http://Bücher.example/', null],
  ['http://xn--bcher-kva.example/', null],
  ['http://XN--BCHER-KVA.example/', null],
  ['http://faß.de/', null],
  ['http://ＥＸＡＭＰＬＥ．ｃｏｍ/', null],
  ['http://a。b｡c．d/', null],
  ['http://☃.net/', null],
  ['http://😀.com/', null],
  ['http://xn--/', null],
  ['http://xn--a/', null],
  ['http://xn--zz-/', null],
  ['http://xn--ls8h.com/', null],
  ['http://a..b/', null],
  ['http://a.b./', null],
  ['http://./', null],
  ['http://../', null],
  ['http://ab--c/', null],
  ['http://-a-/', null],
  ['http://a_b.com/', null],
  ['http://a%2Eb/', null],
  ['http://ex%41mple.com/', null],
  ['http://%6c%6fcalhost/', null],
  ['http://%C2%AD/', null],
  ['http://a\u00ADb/', null],
  ['http://\u200D.com/', null],
  ['http://a\u200Cb/', null],
  ['http://\u0661.\u0662/', null],
  ['http://\u05D0\u05D1.com/', null],
  ['http://a\u05D0.com/', null],
  ['http://\u0301a/', null],
  ['http://%/', null],
  ['http://%25/', null],
  ['http://%zz/', null],
  ['http://a%00b/', null],
  ['http://a b/', null],
  ['http://a<b/', null],
  ['http://a^b/', null],
  ['http://a|b/', null],
  ['http://a{b/', null],
  ['http://a\u007Fb/', null],
  ['http://\uFFFD/', null],
  ['http://\uFEFFa/', null],
  ['http://localhost./', null],
  ['http://LOCALHOST/', null],
  ['http://a.localhost:3000/', null],
  ['http://' + 'a'.repeat(70) + '.com/', null],
  // opaque hosts of non-special URLs
  ['foo://ExAmPle/', null],
  ['foo://a b/', null],
  ['foo://a%20b/', null],
  ['foo://ü/', null],
  ['foo://a<b/', null],
  ['foo://a^b/', null],
  ['foo://a{b/', null],
  ['foo://a"b/', null],
  ['foo://a%zz/', null],
  ['foo://a\u007Fb/', null],
  ['foo://', null],
  ['foo:///x', null],
  ['foo://@/', null],
  ['git+ssh://git@host:repo', null],
  // paths
  ['http://a/b/c/../../d', null],
  ['http://a/b/./c/.', null],
  ['http://a/b/c/..', null],
  ['http://a/%2e/%2E%2e/x', null],
  ['http://a/.%2e/x', null],
  ['http://a/%2e./x', null],
  ['http://a/..%2f/x', null],
  ['http://a/...', null],
  ['http://a/../../../', null],
  ['http://a/b\\..\\c', null],
  ['http://a/ b"c<d>e`f{g}h|i^j', null],
  ['http://a/ü€😀', null],
  ['http://a/%zz%', null],
  ['http://a/%e2%82%ac', null],
  ['foo://a/b/../c', null],
  ['foo:/a/../..', null],
  ['foo:/.//p', null],
  ['foo:/..//p', null],
  ['foo:////p', null],
  ['foo://a/b\\c', null],
  ['foo:a b\u0007c', null],
  ['foo:  a  ', null],
  // queries and fragments
  ['http://a/?q=\'"<>` {}|^#x', null],
  ['foo://a/?q=\'"<>` {}|^#x', null],
  ['http://a/?ü#ü', null],
  ['http://a/?#', null],
  ['http://a/??##', null],
  ['http://a/#a"b<c>d`e f', null],
  ['http://a/?%zz', null],
  ['mailto:user@example.com?subject=hi there', null],
  ['javascript:alert(1)', null],
  ['data:text/plain,hello world#frag', null],
  ['urn:isbn:0451450523', null],
  ['about:blank', null],
  // blob origins
  ['blob:https://a.com/x', null],
  ['blob:http://a.com:8080/x', null],
  ['blob:ftp://a.com/x', null],
  ['blob:foo', null],
  ['blob:blob:https://a.com/', null],
  // file URLs
  ['file:///C:/x', null],
  ['file:///C|/x', null],
  ['file:C:/x', null],
  ['file:/C|\\x', null],
  ['file://C:/x', null],
  ['file://localhost/x', null],
  ['file://LOCALHOST/x', null],
  ['file://host/share/x', null],
  ['file://ho%20st/x', null],
  ['file://[::1]/x', null],
  ['file://1.2.3.4/x', null],
  ['file:', null],
  ['file:/', null],
  ['file://', null],
  ['file:///', null],
  ['file:////x', null],
  ['file:///C:/../..', null],
  ['file:///C:/a/../../b', null],
  ['file:?q', null],
  ['file:#f', null],
  ['FILE://x/y', null],
  // relative references
  ['', 'http://a/b/c?d#e'],
  ['  ', 'http://a/b/c?d#e'],
  ['g', 'http://a/b/c/d;p?q'],
  ['./g', 'http://a/b/c/d;p?q'],
  ['g/', 'http://a/b/c/d;p?q'],
  ['/g', 'http://a/b/c/d;p?q'],
  ['//g', 'http://a/b/c/d;p?q'],
  ['?y', 'http://a/b/c/d;p?q'],
  ['g?y', 'http://a/b/c/d;p?q'],
  ['#s', 'http://a/b/c/d;p?q'],
  ['g#s', 'http://a/b/c/d;p?q'],
  [';x', 'http://a/b/c/d;p?q'],
  ['.', 'http://a/b/c/d;p?q'],
  ['./', 'http://a/b/c/d;p?q'],
  ['..', 'http://a/b/c/d;p?q'],
  ['../', 'http://a/b/c/d;p?q'],
  ['../g', 'http://a/b/c/d;p?q'],
  ['../..', 'http://a/b/c/d;p?q'],
  ['../../../g', 'http://a/b/c/d;p?q'],
  ['/./g', 'http://a/b/c/d;p?q'],
  ['g.', 'http://a/b/c/d;p?q'],
  ['..g', 'http://a/b/c/d;p?q'],
  ['g;x=1/../y', 'http://a/b/c/d;p?q'],
  ['http:g', 'http://a/b/c/d;p?q'],
  ['https:g', 'http://a/b/c/d;p?q'],
  ['http:/g', 'http://a/b/c/d;p?q'],
  ['\\\\x\\y', 'http://a/b/c'],
  ['\\x', 'http://a/b/c'],
  ['//user@x', 'http://u:p@a:81/b'],
  ['/y', 'http://u:p@a:81/b'],
  ['?x', 'foo://h/p?q#f'],
  ['x', 'foo://h/p/q'],
  ['../x', 'foo:/p/q/r'],
  ['#x', 'mailto:a@b'],
  ['x', 'mailto:a@b'],
  ['', 'mailto:a@b?c#d'],
  ['//x', 'foo:/p'],
  ['C|/x', 'file:///D:/y'],
  ['/x', 'file:///D:/y'],
  ['x', 'file:///D:/y'],
  ['..', 'file:///D:/'],
  ['//h/x', 'file:///D:/y'],
  ['?q', 'file://h/p'],
  ['#f', 'file://h/p?q'],
  ['x', 'file://h/p?q'],
  ['file:x', 'file:///a/b'],
  ['http://x/../y', 'https://z/'],
  ['HTTPS://Q/', 'https://z/'],
  ['https:', 'https://z/a?b'],
  ['//[::1]:99/p', 'https://z/'],
  ['feed', 'http://example.org/blog/'],
  ['/favicon.ico', 'https://example.org/a/b'],
  ['icon.png?v=1', 'https://example.org/a/b.html#top'],
  ['//cdn.example.org/x.css', 'https://example.org/'],
];

// Seeded generator of URL-like strings built from pieces that tend to sit on
// the parser's edges.
let seed = 0x2545f491;
function rnd(n) {
  seed ^= seed << 13; seed >>>= 0;
  seed ^= seed >>> 17;
  seed ^= seed << 5; seed >>>= 0;
  return seed % n;
}
const pick = (xs) => xs[rnd(xs.length)];
const maybe = (p, f) => (rnd(100) < p ? f() : '');

const schemes = ['http', 'https', 'HTTP', 'ws', 'wss', 'ftp', 'file', 'foo', 'blob', 'mailto', 'data', 'javascript', 'a+b', 'x-y.z', 'urn'];
const seps = ['://', ':', ':/', ':///', ':\\\\', ':/\\', ':\\/', '://///', ': //', ':\t//'];
const userinfos = ['u@', 'u:p@', ':p@', '@', 'u:@', 'a@b@', 'u s:p@', 'ü:€@', '%40@', 'u:p:q@', '[@', ':@'];
const hostPieces = ['a', 'example', 'com', 'org', 'localhost', 'Local', 'xn--bcher-kva', 'bücher', 'faß', 'ＡＢＣ', '☃', '%41', '%2e', '%', '%zz', '0x7f', '0', '00', '08', '1', '127', '255', '256', '4294967295', '0x', '09', '-', '_', 'a-b', 'ß', 'İ', 'ǅ', '\u00AD', '\u200C', '\u200D', '\u05D0', '\u0661', '\u0301', 'ab--cd', '😀', ' ', '^', '|', '<', '"', '\u3002', '\uFF0E', '\u007F', 'xn--', 'xn--a', 'XN--ZCA'];
const ipv6s = ['[::1]', '[::]', '[1:2:3:4:5:6:7:8]', '[::ffff:1.2.3.4]', '[1::]', '[::1.2.3.4]', '[fe80::1]', '[1:2::3:4]', '[0:0::0:0]', '[1:0:0:0:1:0:0:0]', '[::1', '[::1]]', '[:::]', '[1:2:3:4:5:6:7:8:9]', '[::1.2]', '[Ab:Cd::Ef]', '[ffff::ffff:ffff]'];
const ports = [':', ':0', ':80', ':443', ':21', ':8080', ':65535', ':65536', ':00080', ':x', ':1a', ':99999'];
const pathPieces = ['', 'a', 'b', '.', '..', '%2e', '%2E%2e', '.%2e', '...', 'C:', 'c|', 'ü', '€', ' ', '"', '<', '>', '`', '{', '}', '^', '|', '%', '%zz', '%41', ';p', '=', '\'', '😀', '\u0000', '\u00A0', '~'];
const pathSeps = ['/', '/', '/', '\\', '//'];
const queryPieces = ['', 'a=b', 'ü', ' ', '\'', '"', '<>', '`', '{}', '%zz', '%20', '?', '/', '😀', '&x', '\u007F'];
const fragPieces = ['', 'f', ' ', '"', '<>', '`', '#', '?', 'ü', '%zz', '{}', '\u0001'];
const junk = [' ', '\t', '\n', '\r', '\u0000', '\u001F', '\u00A0', '\uFEFF'];
const bases = [null, null, null, 'http://h.example/b/c?q#f', 'https://u:p@h.example:8443/a/b/', 'file:///C:/dir/file', 'file://host/share/x', 'foo://h/p/q', 'foo:/p/q', 'mailto:x@y', 'ws://w/', 'http://[::1]/p'];

function host() {
  if (rnd(6) === 0) return pick(ipv6s);
  if (rnd(5) === 0) {
    const n = 1 + rnd(5);
    const parts = [];
    for (let i = 0; i < n; i++) parts.push(pick(['0', '1', '127', '255', '256', '0x7f', '0x', '010', '09', '4294967295', '65536', '0xffffffff', '']));
    return parts.join('.');
  }
  const n = 1 + rnd(4);
  const labels = [];
  for (let i = 0; i < n; i++) {
    let label = pick(hostPieces);
    if (rnd(3) === 0) label += pick(hostPieces);
    labels.push(label);
  }
  return labels.join(pick(['.', '.', '.', '..', '\u3002'])) + maybe(10, () => '.');
}

function path() {
  let out = '';
  const n = rnd(5);
  for (let i = 0; i < n; i++) {
    out += pick(pathSeps) + pick(pathPieces);
    if (rnd(3) === 0) out += pick(pathPieces);
  }
  return out;
}

function one() {
  let s = maybe(5, () => pick(junk));
  if (rnd(10) < 7) s += pick(schemes) + pick(seps);
  else s += pick(['', '/', '//', '\\\\', '?', '#', '.', '..', '../']);
  if (rnd(10) < 8) {
    s += maybe(15, () => pick(userinfos));
    s += host();
    s += maybe(15, () => pick(ports));
  }
  s += path();
  s += maybe(25, () => '?' + pick(queryPieces) + maybe(30, () => pick(queryPieces)));
  s += maybe(20, () => '#' + pick(fragPieces) + maybe(30, () => pick(fragPieces)));
  s += maybe(5, () => pick(junk));
  if (rnd(20) === 0) {
    // a stray character anywhere
    const at = rnd(s.length + 1);
    s = s.slice(0, at) + pick(junk.concat(['%', '@', ':', '[', ']', '\\', '#', '?'])) + s.slice(at);
  }
  return s;
}

const random = [];
for (let i = 0; i < 4000; i++) random.push([one(), pick(bases)]);

function run([input, base]) {
  let href = null, origin = null, hostname = null;
  try {
    const u = base === null ? new URL(input) : new URL(input, base);
    href = u.href;
    origin = u.origin;
    hostname = u.hostname;
  } catch (e) {
    // not a URL
  }
  return [input, base, href, origin, hostname];
}

const out = { tricky: tricky.map(run), random: random.map(run) };
process.stdout.write('{\n"tricky": [\n' + out.tricky.map((c) => JSON.stringify(c)).join(',\n') +
  '\n],\n"random": [\n' + out.random.map((c) => JSON.stringify(c)).join(',\n') + '\n]\n}\n');
