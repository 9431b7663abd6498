// ntr-appserver and ntr-web on loopback over a fresh demo database, set up as scripts/demo
// sets them up: a throwaway CA and certificate, a gateway key, operators' passwords.
import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';

/** The programs and folders the build gives through the environment. */
export const build = {
    appserver: process.env.NTR_APPSERVER_PATH,
    web: process.env.NTR_WEB_PATH,
    host: process.env.NTR_HOST_PATH,
    reports: process.env.NTR_REPORTS_DIR,
    pageFolder: process.env.NTR_STATIC_DIR,
    readXlsx: process.env.NTR_READ_XLSX,
};

/** The demo operators the tests sign in as, with the passwords set for them. */
export const operators = {
    nutritionist: { code: 'NUTRI01', name: 'Ana Beatriz Sá Nogueira', password: 'ficha-de-teste-1' },
    receptionist: { code: 'RECEP02', name: 'Carlos Eduardo Lima', password: 'ficha-de-teste-2' },
};

const run = (program, args) => execFileSync(program, args, { stdio: ['ignore', 'pipe', 'pipe'] });

function writePrivate(file, text) {
    fs.writeFileSync(file, text, { mode: 0o600 });
}

function makeCertificates(dir) {
    const ssl = (...args) => run('openssl', args);
    ssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', `${dir}/ca.key`, '-out',
        `${dir}/ca.pem`, '-days', '30', '-subj', '/CN=NTR CA de teste');
    ssl('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', `${dir}/servidor.key`, '-out',
        `${dir}/servidor.csr`, '-subj', '/CN=127.0.0.1');
    fs.writeFileSync(`${dir}/servidor.ext`, 'subjectAltName=IP:127.0.0.1,DNS:localhost\n');
    ssl('x509', '-req', '-in', `${dir}/servidor.csr`, '-CA', `${dir}/ca.pem`, '-CAkey',
        `${dir}/ca.key`, '-CAcreateserial', '-days', '30', '-extfile', `${dir}/servidor.ext`,
        '-out', `${dir}/servidor.pem`);
}

/** The base64 SHA-256 of the certificate's public key, the form Chromium pins it by. */
function publicKeyPin(certificate) {
    const key = new crypto.X509Certificate(fs.readFileSync(certificate)).publicKey;
    return crypto.createHash('sha256').update(key.export({ type: 'spki', format: 'der' })).digest('base64');
}

/** A child process whose output is kept, to wait for a line and to show when it fails. */
class Child {
    constructor(program, args) {
        this.output = '';
        this.process = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'] });
        this.exited = new Promise((resolve) => this.process.on('exit', resolve));
        for (const stream of [this.process.stdout, this.process.stderr])
            stream.on('data', (chunk) => { this.output += chunk; });
    }

    async waitFor(pattern, what, seconds = 20) {
        const deadline = Date.now() + seconds * 1000;
        while (Date.now() < deadline) {
            const match = this.output.match(pattern);
            if (match)
                return match;
            if (this.process.exitCode !== null)
                break;
            await new Promise((resolve) => setTimeout(resolve, 50));
        }
        throw new Error(`${what} did not start:\n${this.output}`);
    }

    async stop() {
        if (this.process.exitCode === null && this.process.signalCode === null) {
            this.process.kill('SIGTERM');
            await this.exited;
        }
    }
}

export class DemoSystem {
    /** Starts both servers; web sets [web] keys of ntr-web. */
    async start(web = {}) {
        this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ntr-browser-'));
        fs.chmodSync(this.dir, 0o700);
        const file = (name) => path.join(this.dir, name);
        run(build.appserver, ['--init-db', file('demo.db'), '--demo']);
        run(build.appserver, ['--keys-file', file('chaves'), '--emitir-chave-gateway', 'WEB01', file('chave-gateway')]);
        run(build.appserver, ['--keys-file', file('chaves'), '--emitir-chave', 'NUTRI01', file('chave')]);
        makeCertificates(this.dir);
        this.certificatePin = publicKeyPin(file('servidor.pem'));
        this.ca = fs.readFileSync(file('ca.pem'));

        fs.writeFileSync(file('ntr-appserver.ini'), [
            '[servidor]', 'endereco=127.0.0.1', 'porta=0', `chaves=${file('chaves')}`,
            `certificado=${file('servidor.pem')}`, `chavePrivada=${file('servidor.key')}`, 'threads=4',
            '[banco]', 'driver=QSQLITE', `nome=${file('demo.db')}`,
            '[log]', `arquivo=${file('ntr-appserver.log')}`, `auditoria=${file('auditoria.log')}`, '',
        ].join('\n'));
        this.appserver = new Child(build.appserver, ['--config', file('ntr-appserver.ini')]);
        const [, serverPort] = await this.appserver.waitFor(/ouvindo em 127\.0\.0\.1:(\d+)/, 'ntr-appserver');

        this.serverSection = ['host=127.0.0.1', `porta=${serverPort}`, 'tls=true', `ca=${file('ca.pem')}`];
        this.commonSections = [
            '[banco]', 'driver=QSQLITE', `nome=${file('demo.db')}`,
            '[relatorios]', `diretorio=${build.reports}`,
            '[regional]', 'locale=pt_BR',
        ];
        fs.writeFileSync(file('ntr-host.ini'), [
            '[contexto]', 'operador=NUTRI01', 'filial=0001',
            '[servidor]', ...this.serverSection, `chave=${file('chave')}`, ...this.commonSections, '',
        ].join('\n'));

        this.webSettings = file('ntr-web.ini');
        this.webKeys = web;
        this.writeWebSettings(0, web);
        for (const { code, password } of Object.values(operators)) {
            writePrivate(file(`senha-${code}`), `${password}\n`);
            run(build.web, ['--config', this.webSettings, '--definir-senha', code, '--senha-de', file(`senha-${code}`)]);
        }
        await this.startWeb();
    }

    get origin() {
        return `https://127.0.0.1:${this.webPort}`;
    }

    file(name) {
        return path.join(this.dir, name);
    }

    /** ntr-web's settings; port 0 lets it choose a free one; web overrides the [web] keys. */
    writeWebSettings(port, web = {}) {
        const file = (name) => this.file(name);
        const webKeys = {
            endereco: '127.0.0.1', porta: port,
            certificado: file('servidor.pem'), chavePrivada: file('servidor.key'),
            senhas: file('senhas'), estaticos: build.pageFolder, ntrHost: build.host,
            maxRelatorios: 2,
            ...web,
        };
        fs.writeFileSync(this.webSettings, [
            '[web]', ...Object.entries(webKeys).map(([key, value]) => `${key}=${value}`),
            '[contexto]', 'filial=0001', 'nomeFilial=Clínica Central São Paulo',
            '[servidor]', ...this.serverSection, `chaveGateway=${file('chave-gateway')}`,
            ...this.commonSections, '',
        ].join('\n'));
    }

    async startWeb() {
        this.web = new Child(build.web, ['--config', this.webSettings]);
        const [, port] = await this.web.waitFor(/ouvindo em https:\/\/127\.0\.0\.1:(\d+)/, 'ntr-web');
        this.webPort = Number(port);
    }

    /**
     * Another ntr-web on the same database and settings, on a port of its own, as a clinic
     * runs two behind a balancer; resolves to its origin. Stopped with the rest.
     */
    async startSecondWeb() {
        const settings = this.file('ntr-web-2.ini');
        fs.writeFileSync(settings, fs.readFileSync(this.webSettings, 'utf8').replace(/^porta=\d+$/m, 'porta=0'));
        this.secondWeb = new Child(build.web, ['--config', settings]);
        const [, port] = await this.secondWeb.waitFor(/ouvindo em https:\/\/127\.0\.0\.1:(\d+)/, 'the second ntr-web');
        return `https://127.0.0.1:${port}`;
    }

    /**
     * Ends ntr-web and starts it again on the same port, with the [web] keys of web changed
     * from those it started with: every session it held is gone.
     */
    async restartWeb(web = {}) {
        await this.web.stop();
        this.writeWebSettings(this.webPort, { ...this.webKeys, ...web });
        await this.startWeb();
    }

    /** An ntr-host that waits seconds before it starts: a report that holds its slot a while. */
    slowHost(seconds) {
        const script = this.file('ntr-host-lento');
        fs.writeFileSync(script, `#!/bin/sh\nsleep ${seconds}\nexec "${build.host}" "$@"\n`, { mode: 0o700 });
        return script;
    }

    /** One request from outside any browser; resolves to { status, headers, body }. */
    request(method, urlPath, { headers = {}, body } = {}) {
        return new Promise((resolve, reject) => {
            const request = https.request(`${this.origin}${urlPath}`, { method, headers, ca: this.ca }, (response) => {
                const chunks = [];
                response.on('data', (chunk) => chunks.push(chunk));
                response.on('end', () => resolve({
                    status: response.statusCode,
                    headers: response.headers,
                    body: Buffer.concat(chunks).toString('utf8'),
                }));
            });
            request.on('error', reject);
            request.end(body);
        });
    }

    /**
     * Signs operator in and out from outside any browser, so that the server forgets the
     * criteria it kept for the operator; quiet when the sign-in is refused.
     */
    async forgetCriteria({ code, password }) {
        const signedIn = await this.request('POST', '/api/entrar', {
            headers: { Origin: this.origin, 'Content-Type': 'application/json' },
            body: JSON.stringify({ operador: code, senha: password }),
        });
        if (signedIn.status !== 200)
            return;
        const cookie = signedIn.headers['set-cookie'][0].split(';')[0];
        await this.request('POST', '/api/sair', {
            headers: { Cookie: cookie, 'X-CSRF-Token': JSON.parse(signedIn.body).csrf },
        });
    }

    /** ntr-host --batch as a user runs it with the same criteria; returns the file it wrote. */
    batch(criteria, name) {
        const output = this.file(name);
        const args = ['--batch', '--config', this.file('ntr-host.ini')];
        for (const [option, value] of Object.entries(criteria))
            args.push(`--${option}`, value);
        execFileSync(build.host, [...args, '--salvar-como', output], {
            stdio: ['ignore', 'pipe', 'pipe'],
            env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' },
        });
        return output;
    }

    async stop() {
        await this.secondWeb?.stop();
        await this.web?.stop();
        await this.appserver?.stop();
        if (this.dir)
            fs.rmSync(this.dir, { recursive: true, force: true });
    }
}
