// Serves the page's own files and nothing else.
import { promises as fs } from 'node:fs';
import path from 'node:path';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.ico': 'image/x-icon',
};

// Every answer: no other site may frame the page (one click in a frame
// could start a flight), and the page runs its own scripts only.
export const kSecurityHeaders = {
  'Content-Security-Policy': "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self' data: blob:; "
    + "frame-ancestors 'none'; base-uri 'none'; form-action 'none'",
  'X-Frame-Options': 'DENY',
  'X-Content-Type-Options': 'nosniff',
  'Referrer-Policy': 'no-referrer',
};

function refuse(response, status, message) {
  response.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8', ...kSecurityHeaders });
  response.end(message + '\n');
}

// The file under `root` that a request path names, or null when the path
// leaves the folder, is malformed or names something that is not a file in it.
export async function resolvePagePath(root, urlPath) {
  let decoded;
  try {
    decoded = decodeURIComponent(urlPath);
  } catch {
    return null;
  }
  if (decoded.includes('\0') || decoded.includes('\\')) return null;
  const relative = decoded === '/' ? 'index.html' : decoded.replace(/^\/+/, '');
  const parts = relative.split('/');
  if (parts.some((p) => p === '..' || p === '.' || p === '')) return null;
  const candidate = path.join(root, ...parts);
  try {
    const real = await fs.realpath(candidate);
    const realRoot = await fs.realpath(root);
    if (!real.startsWith(realRoot + path.sep)) return null;
    const stat = await fs.stat(real);
    return stat.isFile() ? real : null;
  } catch {
    return null;
  }
}

export async function servePage(root, request, response) {
  if (request.method !== 'GET' && request.method !== 'HEAD') return refuse(response, 405, 'only GET and HEAD');
  const urlPath = request.url.split('?')[0];
  const file = await resolvePagePath(root, urlPath);
  if (!file) return refuse(response, 404, `not a file of the page: ${urlPath.slice(0, 200)}`);
  const body = await fs.readFile(file);
  response.writeHead(200, {
    'Content-Type': kTypes[path.extname(file)] ?? 'application/octet-stream',
    'Content-Length': body.length,
    'Cache-Control': 'no-store',
    ...kSecurityHeaders,
  });
  response.end(request.method === 'HEAD' ? undefined : body);
}
