// The page's modules expect a browser window; pure-function tests run them under node.
if (typeof globalThis.window === 'undefined') globalThis.window = globalThis;
