// The page's own diagnostic lines: kept for the problem report, the first few of a page load
// also written into the plug-in's log.
const keptLines = 20;
const sentLines = 10;
const lineLength = 300;

const two = (n) => String(n).padStart(2, '0');

/** "HH:MM:SS.mmm message", cut to 300 characters. */
export function diagnosticLine(date, message) {
  const time = `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}.${String(date.getMilliseconds()).padStart(3, '0')}`;
  return `${time} ${message}`.slice(0, lineLength);
}

/** An Error reads as its stack, else its message; anything else as its text. */
export function describe(value) {
  if (value instanceof Error || (value && typeof value === 'object' && ('stack' in value || 'message' in value)))
    return String(value.stack || value.message || value);
  return String(value);
}

export function createDiagnostics({ send, now = () => new Date() }) {
  const lines = [];
  let sent = 0;
  return {
    add(message) {
      const line = diagnosticLine(now(), message);
      lines.push(line);
      if (lines.length > keptLines) lines.shift();
      if (sent < sentLines) {
        sent += 1;
        send(line);
      }
    },
    lines: () => [...lines],
  };
}

function fileName(source) {
  const text = String(source ?? '');
  return text.slice(text.lastIndexOf('/') + 1);
}

/** Window errors, unhandled rejections and console errors become lines; returns the list. */
export function installDiagnosticsHooks(diagnostics) {
  let recording = false;
  const record = (message) => {
    // A failing send must not come back here through console.error.
    if (recording) return;
    recording = true;
    try {
      diagnostics.add(message);
    } catch {
      // nothing more can be done with it
    } finally {
      recording = false;
    }
  };
  window.addEventListener('error', (event) => {
    record(`error: ${event.message} (${fileName(event.filename)}:${event.lineno}:${event.colno})`);
  });
  window.addEventListener('unhandledrejection', (event) => record(`unhandled promise: ${describe(event.reason)}`));
  const realError = console.error.bind(console);
  console.error = (...args) => {
    realError(...args);
    record(`console.error: ${args.map(describe).join(' ')}`);
  };
}
