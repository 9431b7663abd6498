// The session's idle end as the page sees it: every answer of the server says how long the
// session has left; a minute before the end she is asked whether to go on, and at the end the
// page takes the patient off the screen by itself, without waiting for her next click.
import { get } from './api.js';

const warningSeconds = 60;
const element = (id) => document.getElementById(id);

export class SessionClock {
    constructor(onEnd) {
        this.onEnd = onEnd;
        this.warning = element('aviso-sessao');
        this.goOn = element('continuar-conectada');
        this.warnTimer = null;
        this.endTimer = null;
        this.focusBefore = null;
        this.longest = 0;
        this.goOn.addEventListener('click', () => this.keepAlive());
    }

    /** The server said the session has seconds left from now. */
    restart(seconds) {
        this.stop();
        const left = Math.max(0, seconds) * 1000;
        // An idle limit of a few seconds (tests set one) still leaves her time to type.
        this.longest = Math.max(this.longest, left);
        const lead = Math.min(warningSeconds * 1000, this.longest / 2);
        this.warnTimer = setTimeout(() => this.warn(), Math.max(0, left - lead));
        this.endTimer = setTimeout(() => {
            this.stop();
            this.onEnd();
        }, left);
    }

    stop() {
        clearTimeout(this.warnTimer);
        clearTimeout(this.endTimer);
        this.warnTimer = this.endTimer = null;
        this.hideWarning();
    }

    warn() {
        if (!this.warning.hidden)
            return;
        this.focusBefore = document.activeElement;
        this.warning.hidden = false;
        this.goOn.focus();
    }

    hideWarning() {
        if (this.warning.hidden)
            return;
        this.warning.hidden = true;
        // Back where she was, so that going on costs her nothing but the click.
        if (this.focusBefore?.isConnected && document.activeElement === this.goOn)
            this.focusBefore.focus();
        this.focusBefore = null;
    }

    // Any answer restarts the clock; a failure is the session's end, which the API reports.
    async keepAlive() {
        this.hideWarning();
        try {
            await get('/api/sessao');
        } catch {
            // The end of the session is shown by the sign-in.
        }
    }
}
