// The patient: a code checked by the server as the screen's patient field checks it (its name
// shown, the period set to its consultation day), or one picked from a search by name.
import { post } from './api.js';
import { clearFieldMessage, showError } from './fieldmessages.js';

const element = (id) => document.getElementById(id);

export class PatientField {
    constructor(readBranch, setPeriod) {
        this.readBranch = readBranch;
        this.setPeriod = setPeriod;
        this.code = element('paciente');
        this.name = element('nome-paciente');
        this.searchName = element('busca-nome');
        this.results = element('resultado-busca');
        this.summary = element('resumo-busca');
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
    }

    get value() {
        return this.code.value.trim();
    }

    clear() {
        this.code.value = '';
        this.name.textContent = '';
        this.searchName.value = '';
        this.clearResults();
    }

    clearResults() {
        this.results.replaceChildren();
        this.summary.textContent = '';
    }

    /** Asks the server for the patient; an empty code is no error until a report is asked. */
    async validate() {
        this.name.textContent = '';
        clearFieldMessage('paciente');
        if (this.value === '')
            return;
        try {
            const patient = await post('/api/paciente', { filial: this.readBranch(), codigo: this.value });
            this.code.value = patient.codigo;
            this.name.textContent = patient.nome;
            this.setPeriod(patient.de, patient.ate);
        } catch (error) {
            showError(error);
        }
    }

    async search() {
        this.clearResults();
        clearFieldMessage('paciente');
        let answer;
        try {
            answer = await post('/api/pacientes', { filial: this.readBranch(), nome: this.searchName.value.trim() });
        } catch (error) {
            showError(error);
            return;
        }
        const patients = answer.pacientes ?? [];
        if (patients.length === 0) {
            this.summary.textContent = 'Não há paciente cadastrado.';
            return;
        }
        this.summary.textContent = patients.length === 1
            ? '1 paciente encontrado. Escolha-o na lista.'
            : `${patients.length} pacientes encontrados. Escolha um na lista.`;
        this.results.replaceChildren(...patients.map((patient) => this.resultItem(patient)));
    }

    resultItem(patient) {
        const item = document.createElement('li');
        const button = document.createElement('button');
        button.type = 'button';
        const code = document.createElement('span');
        code.className = 'codigo-paciente';
        code.textContent = patient.codigo;
        button.append(code, patient.nome);
        button.addEventListener('click', () => this.pick(patient));
        item.append(button);
        return item;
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
