// Tree menu of the pellistrad result browser: what the browser offers.
//
// Loaded before ftiens4.js, which draws the tree only when `dom` is true
// and keeps the open folders across reloads only when `storage` is true.
// Written for pellistrad by its developers; no other code is included.

var treeMenuBrowser = {
  // The standard document interface the tree is built with.
  dom: !!(document.getElementById && document.createElement && document.addEventListener),
  // Session storage; some browsers refuse it for pages read from disk.
  storage: (function () {
    try {
      var key = 'treemenu-probe';
      window.sessionStorage.setItem(key, '1');
      window.sessionStorage.removeItem(key);
      return true;
    } catch (e) {
      return false;
    }
  })()
};
