// Debian's Chromium, headless, driven by puppeteer-core; never a downloaded browser.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

/** One Chromium on a new empty profile, removed again when it stops. */
export class Chromium {
    /** certificatePin is the one certificate it accepts beyond its own trust store. */
    async start(certificatePin) {
        this.profile = fs.mkdtempSync(path.join(os.tmpdir(), 'ntr-chromium-'));
        const args = [
            '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
            // Without these it keeps trying hosts that a closed network refuses.
            '--disable-background-networking', '--disable-component-update', '--disable-sync',
            `--user-data-dir=${this.profile}`,
            `--ignore-certificate-errors-spki-list=${certificatePin}`,
            '--lang=pt-BR',
        ];
        // Chromium's sandbox cannot start as root.
        if (process.getuid?.() === 0)
            args.push('--no-sandbox');
        this.browser = await puppeteer.launch({
            executablePath: process.env.NTR_CHROMIUM || '/usr/bin/chromium',
            headless: true,
            args,
            // A page that stops answering fails its test in a minute, not in three.
            protocolTimeout: 60000,
        });
        return this.browser;
    }

    async stop() {
        await this.browser?.close();
        if (this.profile)
            fs.rmSync(this.profile, { recursive: true, force: true, maxRetries: 5 });
    }
}
