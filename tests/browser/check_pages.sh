#!/usr/bin/env bash
# Opens the result browser of a run in headless Chromium and checks it:
#   check_pages.sh <path of a run's *_main.htm> <entry text>...
# Fails (1) when a page reports a script error or any other console
# message, when a script the tree page loads is missing, when an entry
# text is not shown in the tree once every folder is opened, when a link of
# the tree leads to a missing document or anchor, or when a leaf clicked in
# the tree does not show its anchor in the result frame. Exits 77 (skipped)
# when no chromium is installed. The tree-menu library must already be
# where the pages look for it (the run's working directory).
set -uo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 <run_main.htm> <entry text>..." >&2
  exit 2
fi
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "chromium is not installed: browser check skipped"
  exit 77
fi
main=$(realpath -e -- "$1") || { echo "no such page: $1" >&2; exit 1; }
shift

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

# A text as a JavaScript string literal (no way out of the string or the
# script element).
js_string() {
  local s=$1
  case $s in *$'\n'* | *$'\r'*) echo "line breaks are not allowed: $s" >&2; exit 2 ;; esac
  s=${s//\\/\\\\}
  s=${s//\"/\\\"}
  s=${s//</\\x3c}
  printf '"%s"' "$s"
}
expected=""
for text in "$@"; do expected+="$(js_string "$text"),"; done

# The harness frames the run's page and looks into its frames; the flag
# --allow-file-access-from-files lets pages read from disk reach each other.
cat >"$work/harness.htm" <<EOF
<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<iframe id="run" width="900" height="600"></iframe>
<pre id="report"></pre>
<script>
var mainPath = $(js_string "$main");
var expected = [${expected%,}];
var problems = [];
function fail(what) { problems.push(what); }

function load(url) {
  return new Promise(function (done) {
    var x = new XMLHttpRequest();
    x.onload = function () { done((x.status === 0 || x.status === 200) && x.responseText !== '' ? x.responseText : null); };
    x.onerror = function () { done(null); };
    x.open('GET', url);
    x.send();
  });
}
function later(ms) { return new Promise(function (done) { setTimeout(done, ms); }); }
function shown(el) { return el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden'; }

// The innermost elements whose whole text is the entry's text.
function entries(doc, text) {
  var found = [];
  var all = doc.body ? doc.body.getElementsByTagName('*') : [];
  for (var i = 0; i < all.length; i++) {
    var el = all[i];
    if (el.textContent.trim() !== text) continue;
    var inner = false;
    for (var j = 0; j < el.children.length; j++) if (el.children[j].textContent.trim() === text) inner = true;
    if (!inner) found.push(el);
  }
  return found;
}

function check() {
  var main = document.getElementById('run').contentWindow;
  var tree = main.frames['treeframe'], base = main.frames['basefrm'];
  if (!tree || !base) { fail('the page has no frames "treeframe" and "basefrm"'); return Promise.resolve(); }
  var doc = tree.document;
  if (base.location.href === 'about:blank' || !base.document.body) fail('the result frame shows no document');
  if (typeof tree.initializeDocument !== 'function' || !tree.foldersTree) fail('the tree frame has no tree menu (library or navigation file not loaded)');

  var waits = [];
  var scripts = doc.querySelectorAll('script[src]');
  for (var i = 0; i < scripts.length; i++) (function (src) {
    waits.push(load(src).then(function (t) { if (t === null) fail('script not found: ' + src); }));
  })(scripts[i].src);

  // Open every folder the way a reader does: by clicking.
  for (var round = 0; round < 50; round++) {
    var closed = doc.querySelectorAll('[aria-expanded="false"]');
    if (closed.length === 0) break;
    for (var c = 0; c < closed.length; c++) closed[c].click();
  }
  expected.forEach(function (text) {
    var els = entries(doc, text);
    if (els.length === 0) fail('entry missing from the tree: ' + text);
    else if (!els.some(shown)) fail('entry not shown: ' + text);
  });

  // Every link but those meant for a new window opens in the result frame.
  var links = doc.querySelectorAll('a[href]');
  var lastAnchored = null;
  for (var k = 0; k < links.length; k++) (function (a) {
    var target = a.getAttribute('target');
    if (target === '_blank') return;
    if (target !== 'basefrm') { fail('link "' + a.textContent + '" does not open in the result frame'); return; }
    var url = a.href.split('#')[0], anchor = decodeURIComponent(a.hash.substring(1));
    if (anchor !== '') lastAnchored = a;
    waits.push(load(url).then(function (t) {
      if (t === null) { fail('link to a missing document: ' + a.href); return; }
      if (anchor === '') return;
      var target = new DOMParser().parseFromString(t, 'text/html');
      if (!target.querySelector('a[name="' + CSS.escape(anchor) + '"]')) fail('link to a missing anchor: ' + a.href);
    }));
  })(links[k]);
  if (!lastAnchored) fail('the tree has no link into the result document');

  return Promise.all(waits).then(function () {
    if (!lastAnchored) return;
    var treeAt = tree.location.href;
    lastAnchored.click();
    return later(1000).then(function () {
      if (base.location.hash !== lastAnchored.hash) fail('clicking "' + lastAnchored.textContent + '" showed ' + base.location.href);
      if (tree.location.href !== treeAt) fail('clicking "' + lastAnchored.textContent + '" replaced the tree');
    });
  });
}

window.addEventListener('load', function () {
  later(500).then(check).catch(function (e) { fail('check stopped: ' + e); }).then(function () {
    document.getElementById('report').textContent = problems.map(function (p) { return 'FAIL: ' + p; }).join('\n') +
      '\nPAGES-CHECK: ' + (problems.length ? 'FAILED' : 'PASSED') + '\n';
  });
});
document.getElementById('run').src = 'file://' + encodeURI(mainPath).replace(/#/g, '%23').replace(/\?/g, '%3F');
</script>
</body></html>
EOF

timeout 180 "$browser" --headless --no-sandbox --disable-gpu --no-first-run \
  --user-data-dir="$work/profile" --allow-file-access-from-files \
  --enable-logging=stderr --v=0 --virtual-time-budget=20000 \
  --dump-dom "file://$work/harness.htm" >"$work/dom.htm" 2>"$work/browser.log"
status=$?

failed=0
if [ $status -ne 0 ]; then
  echo "chromium ended with status $status"
  tail -20 "$work/browser.log"
  failed=1
fi
# Every console message of the pages (script errors above all) fails.
if grep -q ':CONSOLE' "$work/browser.log"; then
  echo "console messages of the pages:"
  grep ':CONSOLE' "$work/browser.log" | sed 's/^\[[^]]*\] /  /'
  failed=1
fi
report=$(sed -n '/<pre id="report">/,/<\/pre>/p' "$work/dom.htm" | sed 's/<[^>]*>//g' | grep -v '^$')
echo "$report"
grep -qx 'PAGES-CHECK: PASSED' <<<"$report" || failed=1
exit $failed
