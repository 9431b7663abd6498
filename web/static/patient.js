// The patient: a code checked by the server as the screen's patient field checks it (its name
// shown, the period set to its consultation day), or one picked from a search by name. The
// search's results are one list box: one Tab stop, arrows, Home/End and Enter, a page at a time.
import { post } from './api.js';
import { clearFieldMessage, showError } from './fieldmessages.js';

const element = (id) => document.getElementById(id);
const searchPage = 50;

export class PatientField {
    constructor(readBranch, setPeriod) {
        this.readBranch = readBranch;
        this.setPeriod = setPeriod;
        this.code = element('paciente');
        this.name = element('nome-paciente');
        this.searchName = element('busca-nome');
        this.results = element('resultado-busca');
        this.summary = element('resumo-busca');
        this.more = element('mais-pacientes');
        this.found = [];
        this.total = 0;
        this.searched = null;
        this.active = -1;
        /** The consultation day of the last patient the server accepted, as "dd/mm/aaaa". */
        this.consultation = '';
        this.code.addEventListener('input', () => {
            this.name.textContent = '';
        });
        this.code.addEventListener('change', () => this.validate());
        element('buscar-paciente').addEventListener('click', () => this.search());
        this.searchName.addEventListener('keydown', (event) => {
            if (event.key === 'Enter') {
                event.preventDefault();
                this.search();
            }
        });
        this.results.addEventListener('keydown', (event) => this.onListKey(event));
        this.results.addEventListener('focus', () => this.activate(Math.max(this.active, 0)));
        this.more.addEventListener('click', () => this.showMore());
    }

    get value() {
        return this.code.value.trim();
    }

    clear() {
        this.code.value = '';
        this.name.textContent = '';
        this.searchName.value = '';
        this.consultation = '';
        this.clearResults();
    }

    clearResults() {
        this.results.replaceChildren();
        this.results.hidden = true;
        this.results.removeAttribute('aria-activedescendant');
        this.more.hidden = true;
        this.summary.textContent = '';
        this.found = [];
        this.total = 0;
        this.active = -1;
    }

    /** Asks the server for the patient; an empty code is no error until a report is asked. */
    async validate() {
        this.name.textContent = '';
        clearFieldMessage('paciente');
        if (this.value === '')
            return false;
        try {
            const patient = await post('/api/paciente', { filial: this.readBranch(), codigo: this.value });
            this.code.value = patient.codigo;
            this.name.textContent = patient.nome;
            this.consultation = patient.de;
            this.setPeriod(patient.de, patient.ate);
            return true;
        } catch (error) {
            showError(error, 'paciente');
            return false;
        }
    }

    async search() {
        this.clearResults();
        clearFieldMessage('paciente');
        this.searched = { filial: this.readBranch(), nome: this.searchName.value.trim() };
        await this.fetchPage();
    }

    async showMore() {
        const first = this.found.length;
        if (await this.fetchPage()) {
            this.results.focus();
            this.activate(first);
        }
    }

    async fetchPage() {
        let answer;
        try {
            answer = await post('/api/pacientes', { ...this.searched, inicio: this.found.length, limite: searchPage });
        } catch (error) {
            showError(error, 'paciente');
            return false;
        }
        const patients = answer.pacientes ?? [];
        this.total = answer.total ?? patients.length;
        const first = this.found.length;
        this.found.push(...patients);
        this.results.append(...patients.map((patient, index) => this.resultItem(patient, first + index)));
        this.results.hidden = this.found.length === 0;
        this.more.hidden = this.found.length >= this.total;
        this.summary.textContent = this.summaryText();
        return patients.length > 0;
    }

    summaryText() {
        const count = this.found.length;
        if (count === 0)
            return 'Não há paciente cadastrado.';
        if (count < this.total)
            return `Mostrando ${count} de ${this.total.toLocaleString('pt-BR')} pacientes. Escolha um na lista, mostre mais ou refine a busca.`;
        return count === 1 ? '1 paciente encontrado. Escolha-o na lista.'
            : `${count} pacientes encontrados. Escolha um na lista.`;
    }

    resultItem(patient, index) {
        const item = document.createElement('li');
        item.id = `paciente-opcao-${index}`;
        item.setAttribute('role', 'option');
        item.setAttribute('aria-selected', 'false');
        // Read as a name and then its code, never as one run of digits and letters.
        item.setAttribute('aria-label', `${patient.nome}, código ${patient.codigo}`);
        const code = document.createElement('span');
        code.className = 'codigo-paciente';
        code.textContent = patient.codigo;
        const name = document.createElement('span');
        name.textContent = patient.nome;
        item.append(code, ' ', name);
        item.addEventListener('click', () => this.pick(patient));
        return item;
    }

    activate(index) {
        const items = this.results.children;
        if (items.length === 0)
            return;
        const next = Math.min(Math.max(index, 0), items.length - 1);
        items[this.active]?.setAttribute('aria-selected', 'false');
        items[this.active]?.classList.remove('ativo');
        this.active = next;
        items[next].setAttribute('aria-selected', 'true');
        items[next].classList.add('ativo');
        this.results.setAttribute('aria-activedescendant', items[next].id);
        items[next].scrollIntoView({ block: 'nearest' });
    }

    onListKey(event) {
        const moves = {
            ArrowDown: this.active + 1,
            ArrowUp: this.active - 1,
            Home: 0,
            End: this.found.length - 1,
            PageDown: this.active + 10,
            PageUp: this.active - 10,
        };
        if (event.key in moves) {
            event.preventDefault();
            this.activate(moves[event.key]);
        } else if ((event.key === 'Enter' || event.key === ' ') && this.found[this.active]) {
            event.preventDefault();
            this.pick(this.found[this.active]);
        }
    }

    // Picking is leaving the field with that code: the server's check gives the name and the
    // consultation day for the period.
    async pick(patient) {
        this.clearResults();
        this.code.value = patient.codigo;
        this.code.focus();
        await this.validate();
    }
}
