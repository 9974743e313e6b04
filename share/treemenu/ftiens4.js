// Tree menu of the pellistrad result browser.
//
// The navigation file of a run (the result document's name with ".js")
// sets the options below and describes the tree with four calls:
//   foldersTree = gFld(text, link)             the root folder
//   auxN = insFld(parent, gFld(text, link))    a folder inside parent
//   insDoc(parent, gLnk(target, text, link))   a leaf inside parent
// The tree page then calls initializeDocument(), which draws the tree.
// Texts are HTML (the root title comes in <i>). Links are relative to the
// tree page; target "R" opens them in the result frame ("basefrm"), any
// other target in a new window. A folder with an empty link only opens and
// closes.
//
// Written for pellistrad by its developers, with the browser's standard
// document interface only; no other code is included.

// Options; the navigation file overwrites them.
var USETEXTLINKS = 0; // 1: a folder's text opens the folder's link
var STARTALLOPEN = 0; // 1: every folder starts open (the root always does)
var WRAPTEXT = 0; // 1: long texts wrap inside the frame
var PRESERVESTATE = 0; // 1: open folders stay open when the page reloads
var HIGHLIGHT = 0; // 1: the entry chosen last is marked
var ICONPATH = ''; // accepted for the navigation file; the tree uses no images

var foldersTree = null;

// The folder of this script, where its style sheet lies too.
var treeMenuHome = (function () {
  var self = document.currentScript;
  var src = self && self.src ? self.src : '';
  return src.substring(0, src.lastIndexOf('/') + 1);
})();

function TreeFolder(text, link) {
  this.text = String(text);
  this.link = link ? String(link) : '';
  this.children = [];
  this.isOpen = false;
}

function TreeLeaf(target, text, link) {
  this.target = String(target);
  this.text = String(text);
  this.link = link ? String(link) : '';
}

function gFld(text, link) {
  return new TreeFolder(text, link);
}

function gLnk(target, text, link) {
  return new TreeLeaf(target, text, link);
}

function treeMenuAdd(caller, parent, child, kind) {
  if (!(parent instanceof TreeFolder))
    throw new Error(caller + ': the parent is not a folder made by gFld');
  if (!(child instanceof kind))
    throw new Error(caller + ': the entry was not made by ' +
                    (kind === TreeFolder ? 'gFld' : 'gLnk'));
  parent.children.push(child);
  return child;
}

function insFld(parent, folder) {
  return treeMenuAdd('insFld', parent, folder, TreeFolder);
}

function insDoc(parent, leaf) {
  return treeMenuAdd('insDoc', parent, leaf, TreeLeaf);
}

// ---- drawing -------------------------------------------------------------

var treeMenuMarked = null; // text cell of the entry chosen last
var treeMenuFolders = []; // every drawn folder, in drawing order

function treeMenuFrameOf(target) {
  return target === 'R' ? 'basefrm' : '_blank';
}

function treeMenuMark(cell) {
  if (!HIGHLIGHT) return;
  if (treeMenuMarked)
    treeMenuMarked.className = treeMenuMarked.className.replace(/ tm-marked$/, '');
  cell.className += ' tm-marked';
  treeMenuMarked = cell;
}

function treeMenuStateKey() {
  return 'treemenu:' + location.pathname;
}

function treeMenuCanStore() {
  return PRESERVESTATE && typeof treeMenuBrowser !== 'undefined' && treeMenuBrowser.storage;
}

function treeMenuSaveState() {
  if (!treeMenuCanStore()) return;
  var open = [];
  for (var i = 0; i < treeMenuFolders.length; i++) if (treeMenuFolders[i].isOpen) open.push(i);
  window.sessionStorage.setItem(treeMenuStateKey(), open.join(','));
}

// Open folders by drawing number, or null when nothing was kept.
function treeMenuLoadState() {
  if (!treeMenuCanStore()) return null;
  var kept = window.sessionStorage.getItem(treeMenuStateKey());
  if (kept === null) return null;
  var open = {};
  var numbers = kept.split(',');
  for (var i = 0; i < numbers.length; i++) if (numbers[i] !== '') open[numbers[i]] = true;
  return open;
}

function treeMenuShow(folder) {
  folder.box.style.display = folder.isOpen ? '' : 'none';
  folder.toggle.innerHTML = folder.isOpen ? '&#9662;' : '&#9656;';
  folder.toggle.setAttribute('aria-expanded', folder.isOpen ? 'true' : 'false');
}

function treeMenuSetOpen(folder, open) {
  folder.isOpen = open;
  treeMenuShow(folder);
  treeMenuSaveState();
}

// One row: a one-row table, so that the tree page's TD and A styles apply.
function treeMenuRow(parentBox, glyph, entry, isFolder) {
  var table = document.createElement('table');
  table.setAttribute('border', '0');
  table.setAttribute('cellspacing', '0');
  table.setAttribute('cellpadding', '0');
  var row = table.insertRow(-1);
  var glyphCell = row.insertCell(-1);
  glyphCell.className = 'tm-glyph';
  glyphCell.appendChild(glyph);
  var textCell = row.insertCell(-1);
  textCell.className = isFolder ? 'tm-text tm-folder' : 'tm-text tm-doc';

  var opensLink = entry.link !== '' && (!isFolder || USETEXTLINKS);
  var label;
  if (opensLink) {
    label = document.createElement('a');
    label.setAttribute('href', entry.link);
    label.setAttribute('target', isFolder ? 'basefrm' : treeMenuFrameOf(entry.target));
  } else {
    label = document.createElement('span');
  }
  label.innerHTML = entry.text;
  textCell.appendChild(label);
  label.addEventListener('click', function () {
    treeMenuMark(textCell);
    if (isFolder) treeMenuSetOpen(entry, opensLink ? true : !entry.isOpen);
  });
  parentBox.appendChild(table);
}

function treeMenuDraw(parentBox, folder, depth, kept) {
  var number = treeMenuFolders.length;
  treeMenuFolders.push(folder);
  if (depth === 0) folder.isOpen = true;
  else if (kept) folder.isOpen = kept[number] === true;
  else folder.isOpen = !!STARTALLOPEN;

  var toggle = document.createElement('span');
  toggle.className = 'tm-toggle';
  toggle.setAttribute('role', 'button');
  toggle.addEventListener('click', function () {
    treeMenuSetOpen(folder, !folder.isOpen);
  });
  folder.toggle = toggle;
  treeMenuRow(parentBox, toggle, folder, true);

  var box = document.createElement('div');
  box.className = 'tm-children';
  box.style.marginLeft = '12px';
  folder.box = box;
  for (var i = 0; i < folder.children.length; i++) {
    var child = folder.children[i];
    if (child instanceof TreeFolder) {
      treeMenuDraw(box, child, depth + 1, kept);
    } else {
      var dot = document.createElement('span');
      dot.className = 'tm-leaf';
      dot.innerHTML = '&#8226;';
      treeMenuRow(box, dot, child, false);
    }
  }
  parentBox.appendChild(box);
  treeMenuShow(folder);
}

function treeMenuLinkStyleSheet() {
  var links = document.getElementsByTagName('link');
  for (var i = 0; i < links.length; i++)
    if (/ftie4style\.css$/.test(links[i].getAttribute('href') || '')) return;
  if (treeMenuHome === '') return;
  var sheet = document.createElement('link');
  sheet.setAttribute('rel', 'stylesheet');
  sheet.setAttribute('href', treeMenuHome + 'ftie4style.css');
  document.getElementsByTagName('head')[0].appendChild(sheet);
}

// Draws foldersTree at the end of the page. Called in the body it draws at
// once; called in the head it waits until the body is there.
function initializeDocument() {
  if (typeof treeMenuBrowser !== 'undefined' && !treeMenuBrowser.dom) return;
  if (!document.body) {
    document.addEventListener('DOMContentLoaded', initializeDocument);
    return;
  }
  if (!(foldersTree instanceof TreeFolder))
    throw new Error('initializeDocument: the navigation file set no foldersTree');
  treeMenuLinkStyleSheet();
  var tree = document.createElement('div');
  tree.className = WRAPTEXT ? 'treemenu' : 'treemenu tm-nowrap';
  treeMenuFolders = [];
  treeMenuDraw(tree, foldersTree, 0, treeMenuLoadState());
  document.body.appendChild(tree);
}
