// Calls to ntr-web's JSON API. Every state-changing call carries the session's CSRF token;
// patient data only ever travels in request bodies, never in a URL.

/** A refusal from the server: its message, and the criteria field it names, if any. */
export class ApiError extends Error {
    constructor(status, body) {
        super(body?.erro || `O servidor respondeu ${status}.`);
        this.status = status;
        this.field = body?.campo || null;
        this.waitSeconds = body?.espera ?? null;
    }
}

const unreachable = 'Não foi possível falar com o servidor. Verifique a conexão e tente de novo.';

let csrfToken = '';
let sessionLost = () => {};
let sessionAnswered = () => {};

/** Sets what runs when the server no longer knows the page's session (expired or ended). */
export function onSessionLost(handler) {
    sessionLost = handler;
}

/** Sets what hears, after every answer of a live session, the seconds it has left. */
export function onSessionAnswer(handler) {
    sessionAnswered = handler;
}

export function setCsrfToken(token) {
    csrfToken = token || '';
}

async function call(method, path, body) {
    const headers = { Accept: 'application/json' };
    if (body !== undefined)
        headers['Content-Type'] = 'application/json';
    if (method !== 'GET' && csrfToken)
        headers['X-CSRF-Token'] = csrfToken;
    let response;
    try {
        response = await fetch(path, {
            method,
            headers,
            body: body === undefined ? undefined : JSON.stringify(body),
            credentials: 'same-origin',
            cache: 'no-store',
        });
    } catch {
        throw new ApiError(0, { erro: unreachable });
    }
    const remaining = response.headers.get('X-Sessao-Restante');
    if (remaining !== null)
        sessionAnswered(Number(remaining));
    const text = await response.text();
    let answer = null;
    if (text) {
        try {
            answer = JSON.parse(text);
        } catch {
            answer = null;
        }
    }
    if (!response.ok) {
        const error = new ApiError(response.status, answer);
        // Only a page that held a session has lost one; the first look or a sign-in has not.
        if (response.status === 401 && csrfToken)
            sessionLost(error);
        throw error;
    }
    return answer;
}

export const get = (path) => call('GET', path);
export const post = (path, body) => call('POST', path, body ?? {});

/** The address of a finished report's file; inline for a PDF unless download is asked. */
export function reportFileUrl(id, download) {
    const url = `/api/relatorios/${encodeURIComponent(id)}/arquivo`;
    return download ? `${url}?baixar=1` : url;
}
